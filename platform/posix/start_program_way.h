#pragma once

// Where the system refuses the usual start of a program (an emulator, a sandbox's filter: EINVAL or
// ENOSYS), the first start that meets the refusal says so once on stderr, and it and every later
// start take a second way with the same guarantees, but for two: its short-lived middle process is
// an ordinary child that a wait for any child elsewhere could take, and an emulator may copy the
// memory.

// Whether the starts take the second way now. Any thread.
bool ProgramStartsUseVfork();
