/*
 * Turns the sudo user's ids from the environment into the identity the process runs under, and
 * formats ids for failure messages. The effective-id setters throw on refusal and can be driven by
 * substitute calls and names. The permanent drop reads both ids first, then changes groups before
 * the user, verifies the result, and ends the process if any step after the reading fails.
 */
#include "engine/store/core/ProcessIdentity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/store/core/Printer.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/Strings.h"

extern char** environ;

namespace tovra::store {
namespace {

template <typename Entry, typename Lookup>
std::optional<std::string> lookupName(int sizeKey, std::uint32_t id, Lookup lookup) {
    // The system suggests the buffer size; without a positive suggestion the id counts as
    // nameless, as it does when the lookup fails.
    const long size = ::sysconf(sizeKey);
    if (size <= 0)
        return std::nullopt;
    std::vector<char> buffer(static_cast<std::size_t>(size), 0);
    Entry entry{};
    Entry* found = nullptr;
    // The lookup returns 0 with a null result for an id that has no entry, so both are tested.
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    if constexpr (std::is_same_v<Entry, passwd>) {
        if (!found->pw_name)
            return std::nullopt;
        // Copied because the entry's strings point into the local buffer.
        return std::string(found->pw_name);
    } else {
        if (!found->gr_name)
            return std::nullopt;
        return std::string(found->gr_name);
    }
}

std::string nameAndID(std::uint32_t id, const std::optional<std::string>& name) {
    if (!name)
        return "(" + std::to_string(id) + ")";
    return store::quoted(*name) + " (" + std::to_string(id) + ")";
}

std::optional<std::string> envValue(const std::map<std::string, std::string>* env,
                                    const std::string& key) {
    // A given map replaces the process environment entirely: a key missing from it is not looked
    // up there.
    if (env) {
        auto it = env->find(key);
        return it == env->end() ? std::nullopt : std::optional(it->second);
    }
    const char* v = std::getenv(key.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::uint32_t sudoID(const std::map<std::string, std::string>* env, const char* key,
                     const char* message) {
    // A missing variable and one that does not parse as a 32-bit number end in the same error.
    if (auto v = envValue(env, key))
        if (auto n = parseUnsigned32(*v))
            return *n;
    throw StoreError::error(message);
}

}  // namespace

IdNames IdNames::system() {
    return {[](std::uint32_t id) {
                return lookupName<passwd>(_SC_GETPW_R_SIZE_MAX, id,
                                          [](auto... a) { return ::getpwuid_r(a...); });
            },
            [](std::uint32_t id) {
                // Plain `group` would name the IdNames member here, hence the explicit struct.
                return lookupName<struct ::group>(_SC_GETGR_R_SIZE_MAX, id,
                                                  [](auto... a) { return ::getgrgid_r(a...); });
            }};
}

std::string userNameAndID(std::uint32_t uid, const IdNames& names) {
    return nameAndID(uid, names.user(uid));
}

std::string groupNameAndID(std::uint32_t gid, const IdNames& names) {
    return nameAndID(gid, names.group(gid));
}

std::uint32_t sudoUID(const std::map<std::string, std::string>* env) {
    return sudoID(env, "SUDO_UID", "Failed to get sudo uid");
}

std::uint32_t sudoGID(const std::map<std::string, std::string>* env) {
    return sudoID(env, "SUDO_GID", "Failed to get sudo gid");
}

void setEffectiveGID(std::uint32_t gid, const IdCalls& calls, const IdNames& names) {
    const auto set =
        calls.setEffective ? calls.setEffective : [](std::uint32_t g) { return ::setegid(g); };
    const auto current =
        calls.effective ? calls.effective : [] { return static_cast<std::uint32_t>(::getegid()); };
    if (set(gid) == 0)
        return;
    // The current id is read only after the refusal, so the message names the group still in
    // effect.
    throw StoreError::error("Failed to switch effective group from " +
                            groupNameAndID(current(), names) + " to " + groupNameAndID(gid, names));
}

// Only the effective id moves. When leaving root, call setEffectiveGID first, since an
// unprivileged user may not switch to an arbitrary group.
void setEffectiveUID(std::uint32_t uid, const IdCalls& calls, const IdNames& names) {
    const auto set =
        calls.setEffective ? calls.setEffective : [](std::uint32_t u) { return ::seteuid(u); };
    const auto current =
        calls.effective ? calls.effective : [] { return static_cast<std::uint32_t>(::geteuid()); };
    if (set(uid) == 0)
        return;
    throw StoreError::error("Failed to switch effective user from " +
                            userNameAndID(current(), names) + " to " + userNameAndID(uid, names));
}

bool dropRootToSudoUser(const std::map<std::string, std::string>* env) {
    if (::geteuid() != 0)
        return false;
    std::uint32_t uid = 0, gid = 0;
    // Both ids are read before anything changes, so returning false here leaves the process as it
    // was.
    try {
        uid = sudoUID(env);
        gid = sudoGID(env);
    } catch (const StoreError&) {
        return false;
    }
    const auto fail = [&](const std::string& what) {
        storePrinter().error({"Failed to drop root rights: " + what});
        // Exits at once instead of throwing, so no caller can catch the failure and carry on with
        // half-changed ids.
        std::_Exit(1);
    };
    const std::optional<std::string> name = IdNames::system().user(uid);
    // Replaces root's supplementary groups, which would otherwise survive the switch. A user
    // without a name gets the single group gid.
    if (name ? ::initgroups(name->c_str(), gid) != 0 : ::setgroups(1, &gid) != 0)
        fail("could not set the groups of " + userNameAndID(uid));
    // Must precede setresuid, which gives up the right to change groups.
    if (::setresgid(gid, gid, gid) != 0)
        fail("could not switch to group " + groupNameAndID(gid));
    if (::setresuid(uid, uid, uid) != 0)
        fail("could not switch to user " + userNameAndID(uid));
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    if (::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0 || ru != uid ||
        eu != uid || su != uid || rg != gid || eg != gid || sg != gid)
        fail("the ids did not all change");
    // Root must be out of reach for good.
    if (uid != 0 && ::setuid(0) == 0)
        fail("root could be taken back");
    // Also reached when SUDO_UID is 0; the last check skips that case because setuid(0) would
    // rightly succeed.
    return true;
}

}  // namespace tovra::store
