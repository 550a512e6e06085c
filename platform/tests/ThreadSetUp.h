#pragma once

// Tests that need one thread to act unlike the rest of the test program: credentials and
// seccomp filters set through raw system calls belong to the calling thread alone.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <thread>

namespace tovra::platform::testing {

// Runs `body` on a thread of its own after `setUp` changed that thread.
inline void onOwnThread(const std::function<void()>& setUp, const std::function<void()>& body) {
    std::thread([&] {
        setUp();
        body();
    }).join();
}

// Leaves the calling thread without root's right to read any file. False if that failed.
inline bool dropToNobody() {
    if (::geteuid() != 0)
        return true;
    return ::syscall(SYS_setresgid, 65534, 65534, 65534) == 0 &&
           ::syscall(SYS_setresuid, 65534, 65534, 65534) == 0;
}

// Makes the system call `nr` fail with `err` on the calling thread: io_uring_setup, as a kernel
// without io_uring (ENOSYS) or a sandbox or kernel.io_uring_disabled (EPERM) would, or
// io_uring_enter, for a ring that fails once in use. False if that failed.
inline bool forbidSyscall(long nr, int err) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & 0xffff)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace tovra::platform::testing
