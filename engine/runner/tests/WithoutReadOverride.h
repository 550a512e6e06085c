#pragma once

// Root reads any folder whatever its mode; a user does not. This runs a body on a thread of its
// own that has lost root's two rights to read and search past the modes (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH), so a folder of mode 000 is as unreadable there as it is for its user.
// Credentials belong to the calling thread alone, and threads it starts inherit them.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace tovra::engine::testing {

// False (and the body not run) when the rights could not be dropped.
inline bool withoutReadOverride(const std::function<void()>& body) {
    bool dropped = false;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        const unsigned rights = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective &= ~rights;
        data[0].permitted &= ~rights;
        data[0].inheritable &= ~rights;
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        body();
    }).join();
    return dropped;
}

}  // namespace tovra::engine::testing
