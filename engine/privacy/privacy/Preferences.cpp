/*
 * Reads, dumps and resets settings keys by running an external program, after checking that HOME
 * really is the account's home. Probing, exporting and applying all go through one runner, which
 * turns the child's exit state and output into a small result. A probe reports failure as plain
 * false, while export and apply hand back a message. A domain and key also travel as one
 * "defaults:" string, built and split at the end.
 */
#include "engine/privacy/privacy/Preferences.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Process.h"
#include "platform/SystemPrograms.h"

namespace tovra::privacy {
namespace {

const char* const kNotThisHome = "HOME is not this account's home; preferences left alone";

// A dconf folder always ends in "/"; a key never holds one.
std::string dconfFolder(const std::string& domain) {
    return !domain.empty() && domain.back() == '/' ? domain : domain + "/";
}

// The key may not hold a slash, because "/org/a/" joined with "b/c" would name a key in a
// different folder.
bool plausible(const std::string& domain, const std::string& key) {
    return !domain.empty() && domain[0] == '/' && !key.empty() &&
           key.find('/') == std::string::npos && domain.find("//") == std::string::npos;
}

// When started stays false the program was missing or could not be run, and code keeps its -1.
struct Ran {
    bool started = false;
    int code = -1;
    std::string out;
};

Ran runTool(const std::vector<std::string>& args, bool mergeErr) {
    Ran ran;
    const std::string program = defaultsBin();
    if (program.empty())
        return ran;  // not installed
    // Arguments go as a list, so no shell reads them. Input is null and the time limited, so a
    // tool that waits or hangs cannot stall the caller for good.
    base::RunOptions o;
    o.spawn.argv = {program};
    o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
    o.spawn.in = base::Stdio::null;
    o.timeLimit = std::chrono::seconds(30);
    auto r = base::runProcess(o);
    if (!r)
        return ran;
    ran.started = true;
    // Death by a signal becomes a nonzero code, 137 for signal 9, so testing for 0 covers both
    // cases.
    ran.code = r->status.exited() ? r->status.code : 128 + r->status.signal;
    ran.out = r->out + (mergeErr ? r->err : std::string());
    return ran;
}

std::string trimmedText(std::string s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.back()))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::strchr(" \t\r\n", s[i]))
        ++i;
    return s.substr(i);
}

}  // namespace

std::string defaultsBin() {
    const char* v = std::getenv("TOVRA_DEFAULTS");
    return v && *v ? v : platform::systemProgram("dconf");
}

// With an override program set, the home check is skipped. Otherwise both homes are resolved
// first, so a HOME that reaches the account's folder through a symlink still matches; one that
// cannot be resolved is refused.
bool defaultsAllowed() {
    const char* v = std::getenv("TOVRA_DEFAULTS");
    if (v && *v)
        return true;
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || !*pw->pw_dir)
        return false;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return true;
    char a[PATH_MAX], b[PATH_MAX];
    if (!::realpath(home, a) || !::realpath(pw->pw_dir, b))
        return false;
    return std::strcmp(a, b) == 0;
}

bool probeDefaults(const std::string& domain, const std::string& key) {
    if (!plausible(domain, key) || !defaultsAllowed())
        return false;
    // dconf answers a read of an unset key with success and no output.
    const Ran r = runTool({"read", dconfFolder(domain) + key}, false);
    return r.started && r.code == 0 && !trimmedText(r.out).empty();
}

std::string exportDefaults(const std::string& domain, const std::string& file) {
    if (!defaultsAllowed())
        return kNotThisHome;
    const Ran r = runTool({"dump", dconfFolder(domain)}, true);
    if (!r.started || r.code != 0)
        return "defaults export failed: " + trimmedText(r.out);
    if (auto w = base::writeFileAtomically(file, r.out, 0600); !w)
        return "defaults export failed: " + w.error().message();
    return "";
}

// True means the key was reset, false that the probe saw no value to reset, and an error carries
// the tool's output.
base::Expected<bool, std::string> applyDefaults(const std::string& domain, const std::string& key) {
    if (!defaultsAllowed())
        return base::unexpected(std::string(kNotThisHome));
    if (!probeDefaults(domain, key))
        return false;
    const Ran r = runTool({"reset", dconfFolder(domain) + key}, true);
    if (!r.started || r.code != 0)
        return base::unexpected("defaults delete failed: " + trimmedText(r.out));
    return true;
}

std::string defaultsTarget(const std::string& domain, const std::string& key) {
    return "defaults:" + domain + ":" + key;
}

// The first colon after the prefix ends the domain, so a key may hold colons but a domain may not:
// "defaults:/a/b/:k" gives "/a/b/" and "k".
DefaultsTarget splitDefaultsTarget(const std::string& text) {
    if (text.rfind("defaults:", 0) != 0)
        return {};
    const std::string rest = text.substr(9);
    const auto colon = rest.find(':');
    if (colon == std::string::npos)
        return {rest, "", false};
    return {rest.substr(0, colon), rest.substr(colon + 1), true};
}

}  // namespace tovra::privacy
