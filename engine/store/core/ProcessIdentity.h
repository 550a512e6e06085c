#pragma once

// Who the store tool runs as: the sudo user's ids from the environment, switching to them, and
// the display text of a user or group id for the failure messages.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tovra::store {

// The id database the texts are read from; the real one uses getpwuid_r/getgrgid_r.
struct IdNames {
    std::function<std::optional<std::string>(std::uint32_t)> user, group;
    static IdNames system();
};

std::string userNameAndID(std::uint32_t uid, const IdNames& names = IdNames::system());
std::string groupNameAndID(std::uint32_t gid, const IdNames& names = IdNames::system());

// SUDO_UID / SUDO_GID of `env` (the process environment when absent); throws StoreError.
std::uint32_t sudoUID(const std::map<std::string, std::string>* env = nullptr);
std::uint32_t sudoGID(const std::map<std::string, std::string>* env = nullptr);

// The system calls the switches make, replaceable in tests.
struct IdCalls {
    std::function<int(std::uint32_t)> setEffective;
    std::function<std::uint32_t()> effective;
};

// Sets the effective group (user) id only; throws StoreError naming both ids on refusal.
void setEffectiveGID(std::uint32_t gid, const IdCalls& calls = {},
                     const IdNames& names = IdNames::system());
void setEffectiveUID(std::uint32_t uid, const IdCalls& calls = {},
                     const IdNames& names = IdNames::system());

// Drops root for good to the sudo user: supplementary groups, then real, effective and saved
// group and user ids, checked afterwards. Returns false, changing nothing, when not started by
// root through sudo; a drop that fails half-way prints the reason and ends the process, so the
// tool never goes on as root with some ids changed.
bool dropRootToSudoUser(const std::map<std::string, std::string>* env = nullptr);

}  // namespace tovra::store
