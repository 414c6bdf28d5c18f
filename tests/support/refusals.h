// System calls that the kernel answers with an error for the rest of a process, the way
// an older kernel, another file system or a failing disk answers them: a seccomp filter
// that the process cannot take back. For a child of the test (forked, or started
// through tests/support/refusing.cpp), never for the test process itself.
#ifndef YAT_TESTS_SUPPORT_REFUSALS_H
#define YAT_TESTS_SUPPORT_REFUSALS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#define YAT_TESTS_HAVE_REFUSALS 1
#endif

namespace support {

struct Refusal {
  long call;          // the system call's number (SYS_fsync)
  int error;          // the errno it gives
  uint32_t mask = 0;  // refused only when the argument's bits in mask are value (the open
  uint32_t value = 0; // flags, lseek's whence, a descriptor); mask 0: always
  int argument = 2;   // which argument, from 0
};

// Whether this system can refuse calls at all.
inline bool CanRefuseCalls() {
#if defined(YAT_TESTS_HAVE_REFUSALS)
  return true;
#else
  return false;
#endif
}

// From now on each call of refusals fails with its errno; every other call goes on.
// False when the filter cannot be put in place.
inline bool RefuseCalls(const std::vector<Refusal>& refusals) {
#if defined(YAT_TESTS_HAVE_REFUSALS)
#if defined(__x86_64__)
  const uint32_t arch = AUDIT_ARCH_X86_64;
#else
  const uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
  const uint32_t allow = SECCOMP_RET_ALLOW;
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, allow),
  };
  for (const Refusal& r : refusals) {
    const uint32_t refuse = SECCOMP_RET_ERRNO | ((uint32_t)r.error & SECCOMP_RET_DATA);
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    if (r.mask == 0) {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)r.call, 0, 1));
    } else {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)r.call, 0, 4));
      // The low half of the argument (little-endian).
      const uint32_t at = (uint32_t)(offsetof(seccomp_data, args) + 8 * (size_t)r.argument);
      program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at));
      program.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, r.mask));
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.value, 0, 1));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, allow));
  sock_fprog filter = {(unsigned short)program.size(), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
  (void)refusals;
  return false;
#endif
}

} // namespace support

#endif
