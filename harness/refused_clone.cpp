#include "refused_clone.h"

#include <cstddef>
#include <iterator>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned OwnArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned OwnArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the refused clone's filter knows x86-64 and arm64"
#endif

// The bits of clone's flags the filter reads: the exit signal (CSIGNAL), the thread bit and the
// vfork bit; the refused clone has only the vfork bit of them. Both systems pass the flags first,
// and the low word of an argument comes first in seccomp's data on these little-endian systems.
constexpr unsigned Judged = CSIGNAL | CLONE_THREAD | CLONE_VFORK;

}  // namespace

bool RefuseCloneWithoutExitSignal(int Error) {
  const sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, OwnArchitecture, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, Judged),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, CLONE_VFORK, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(Error) & SECCOMP_RET_DATA)),
  };
  const sock_fprog filter {static_cast<unsigned short>(std::size(program)), const_cast<sock_filter*>(program)};
  // Without privileges a process may install a filter only once it can gain none by an exec.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
