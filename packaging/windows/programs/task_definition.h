#pragma once

#include <string>

// The logon task's definition in Task Scheduler's XML: at the logon of a member of the Users
// group (or of User alone, when one is named), with that user's interactive token and without
// elevation, it runs quelt-keeper.exe of Folder (a folder with its trailing backslash), which
// brings quelt.exe back after an error end. No time limit, a second instance ignored, normal
// priority, and a failed start of the keeper itself retried every minute, as often as the
// scheduler allows (255 times).
std::wstring LogonTaskDefinition(const std::wstring& Folder, const std::wstring& User);
