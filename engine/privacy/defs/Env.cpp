/*
 * Decides which parts of a definition apply to a system and turns path templates into real paths.
 * A template passes through expandMulti for $$name$$ variables, then Expand for ~ and $NAME, then
 * CleanPath; Glob matches patterns against the disk. Env holds the system name, home folder,
 * environment lookup and registry lookup, so a caller can supply other values than the ones
 * Current takes from the process.
 */
#include "engine/privacy/defs/Env.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace tovra::privacy::defs {
namespace {

// The only names an os attribute can use with effect. They are compared exactly, so "Linux" is
// unknown.
const char* const kKnownSystems[] = {"windows", "macos",   "darwin",  "linux", "unix",
                                     "bsd",     "freebsd", "openbsd", "netbsd"};

bool knownSystem(std::string_view name) {
    return std::find(std::begin(kKnownSystems), std::end(kKnownSystems), name) !=
           std::end(kKnownSystems);
}

std::string_view trimView(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool nameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool nameChar(char c) {
    return nameStart(c) || (c >= '0' && c <= '9');
}

// An XDG variable holds a folder only when it is absolute; anything else falls back to the
// default under the home folder, as the base directory rules say.
std::string absoluteOr(const std::string& value, const std::string& fallback) {
    return !value.empty() && value[0] == '/' ? value : fallback;
}

}  // namespace

// There is no escape: any '*', '?' or '[' makes the text a pattern, even a '[' that is never
// closed.
bool HasGlob(std::string_view text) {
    return text.find_first_of("*?[") != std::string_view::npos;
}

std::vector<std::string> Env::tokens() const {
    if (GOOS == "darwin")
        return {"macos", "darwin", "bsd", "unix"};
    if (GOOS == "linux")
        return {"linux", "unix"};
    if (GOOS == "windows")
        return {"windows"};
    // Any other system stands for its own name alone, so "unix" or "bsd" does not match a GOOS of
    // freebsd.
    return {GOOS};
}

// Any plain name may match, but a single fitting exclusion rejects. On linux, "macos,unix" and
// "!windows" are true, while "unix,!linux" is false.
bool Env::OSMatch(std::string_view expression) const {
    expression = trimView(expression);
    if (expression.empty())
        return true;
    const auto host = tokens();
    const auto isHost = [&](std::string_view n) {
        return std::find(host.begin(), host.end(), n) != host.end();
    };
    bool positive = false, matched = false;
    std::size_t start = 0;
    while (start <= expression.size()) {
        std::size_t comma = expression.find(',', start);
        if (comma == std::string_view::npos)
            comma = expression.size();
        const std::string_view token = trimView(expression.substr(start, comma - start));
        start = comma + 1;
        if (token.empty())
            continue;
        if (token[0] == '!') {
            const std::string_view rest = token.substr(1);
            // An unknown name after '!' rejects as well, so a misspelt exclusion switches the part
            // off instead of letting it through everywhere.
            if (!knownSystem(rest) || isHost(rest))
                return false;
            continue;
        }
        positive = true;
        // A match does not return at once, because a later exclusion in the list can still reject.
        if (knownSystem(token) && isHost(token))
            matched = true;
    }
    // With no plain name at all, as in "!windows" or a lone comma, everything not excluded fits.
    return !positive || matched;
}

std::string Env::getenv(const std::string& name) const {
    // Only the home folder and the XDG base folders: nothing else a caller's environment holds
    // can steer a definition's paths.
    std::string value;
    if (name == "HOME")
        return Home;
    if (name.rfind("XDG_", 0) != 0)
        return "";
    // An unset Getenv leaves the value empty, which selects the default folders below.
    if (Getenv)
        value = Getenv(name);
    if (name == "XDG_DATA_HOME")
        return absoluteOr(value, Home + "/.local/share");
    if (name == "XDG_CACHE_HOME")
        return absoluteOr(value, Home + "/.cache");
    if (name == "XDG_CONFIG_HOME")
        return absoluteOr(value, Home + "/.config");
    if (name == "XDG_STATE_HOME")
        return absoluteOr(value, Home + "/.local/state");
    // Other XDG_ names, such as XDG_RUNTIME_DIR, come back empty even when set, and Expand then
    // leaves the reference in the text.
    return "";
}

std::string Env::Expand(const std::string& path) const {
    std::string in = path;
    // Only the caller's own home is meant: "~name/x" stays as it is.
    if (in == "~" || in.rfind("~/", 0) == 0 || in.rfind("~\\", 0) == 0)
        in = Home + in.substr(1);
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (in[i] != '$') {
            out += in[i++];
            continue;
        }
        std::size_t nameBegin, nameEnd, next;
        if (i + 1 < in.size() && in[i + 1] == '{') {
            nameBegin = i + 2;
            nameEnd = nameBegin;
            if (nameEnd < in.size() && nameStart(in[nameEnd])) {
                while (nameEnd < in.size() && nameChar(in[nameEnd]))
                    ++nameEnd;
            }
            // A malformed reference such as ${a-b} is not an error. The '$' is copied as plain
            // text and scanning goes on at the brace.
            if (nameEnd == nameBegin || nameEnd >= in.size() || in[nameEnd] != '}') {
                out += in[i++];
                continue;
            }
            next = nameEnd + 1;
        } else {
            // The longest run of name characters is taken, so $HOMEx asks for HOMEx; ${HOME}x is
            // the way to attach text.
            nameBegin = i + 1;
            nameEnd = nameBegin;
            if (nameEnd < in.size() && nameStart(in[nameEnd])) {
                while (nameEnd < in.size() && nameChar(in[nameEnd]))
                    ++nameEnd;
            }
            if (nameEnd == nameBegin) {
                out += in[i++];
                continue;
            }
            next = nameEnd;
        }
        const std::string value = getenv(in.substr(nameBegin, nameEnd - nameBegin));
        // An unresolved reference stays in the path as written. Dropping it would turn $FOO/x into
        // /x, a different place at the root.
        if (value.empty())
            out.append(in, i, next - i);
        else
            out += value;
        // Scanning resumes after the reference, so a '$' inside the inserted value is not expanded
        // again.
        i = next;
    }
    return out;
}

// Works on the text alone and never asks the disk, so ".." removes the name before it even if that
// name is a symbolic link. For example /a/./b//../c becomes /a/c. Backslashes count as separators.
std::string Env::CleanPath(const std::string& raw) const {
    std::string path = raw;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool rooted = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // At the root there is nothing above, so /../x becomes /x. A relative path keeps its
            // leading "..", and ../../x stays unchanged.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

// Walks the pattern one element at a time; current holds the paths that match so far. A relative
// pattern gives results that start with "./", but a path without glob characters comes back
// exactly as given.
std::vector<std::string> Env::Glob(const std::string& pattern) const {
    if (!HasGlob(pattern))
        return exists(pattern) ? std::vector<std::string>{pattern} : std::vector<std::string>{};
    std::vector<std::string> current{pattern[0] == '/' ? "/" : "."};
    std::size_t start = pattern[0] == '/' ? 1 : 0;
    const auto join = [](const std::string& base, const std::string& name) {
        return base == "/" ? "/" + name : base + "/" + name;
    };
    while (start <= pattern.size()) {
        std::size_t slash = pattern.find('/', start);
        if (slash == std::string::npos)
            slash = pattern.size();
        std::string element = pattern.substr(start, slash - start);
        start = slash + 1;
        if (element.empty())
            continue;
        std::vector<std::string> next;
        // A plain element is only checked for existence, so a hidden folder can be named in the
        // middle of a pattern.
        if (!HasGlob(element)) {
            for (const auto& p : current)
                if (exists(join(p, element)))
                    next.push_back(join(p, element));
        } else {
            // "**" means the same as "*" here and matches within one folder, without descending.
            // Each replacement shortens the element, so the loop ends.
            for (std::size_t at; (at = element.find("**")) != std::string::npos;)
                element.replace(at, 2, "*");
            // fnmatch with no flags lets "*" match a leading dot, so hidden names are filtered by
            // hand unless the element itself starts with one.
            const bool hidden = element[0] == '.';
            for (const auto& p : current) {
                DIR* dir = ::opendir(p.c_str());
                // A path that is not a folder or cannot be opened contributes no matches and
                // raises no error.
                if (!dir)
                    continue;
                std::vector<std::string> names;
                while (const dirent* e = ::readdir(dir)) {
                    const std::string name = e->d_name;
                    if (name == "." || name == "..")
                        continue;
                    if (name[0] == '.' && !hidden)
                        continue;
                    if (::fnmatch(element.c_str(), name.c_str(), 0) == 0)
                        names.push_back(name);
                }
                ::closedir(dir);
                std::sort(names.begin(), names.end());
                for (const auto& n : names)
                    next.push_back(join(p, n));
            }
        }
        current = std::move(next);
        if (current.empty())
            return {};
    }
    // Sorting names folder by folder does not sort whole paths: a/x is found before a-b/x, yet '-'
    // comes before '/' in byte order.
    std::sort(current.begin(), current.end());
    return current;
}

// The second member says whether the value was found, which keeps an empty value apart from a
// missing one. Without a Registry function nothing is found.
std::pair<std::string, bool> Env::RegistryValue(const std::string& keyPath,
                                                const std::string& name) const {
    if (Registry)
        return Registry(keyPath, name);
    return {"", false};
}

Env Current() {
    Env env;
    env.GOOS = "linux";
    const char* home = std::getenv("HOME");
    env.Home = home ? home : "";
    env.Getenv = [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return std::string(v ? v : "");
    };
    env.Registry = [](const std::string&, const std::string&) {
        return std::pair<std::string, bool>{"", false};
    };
    return env;
}

// Returns one path for each combination of values. With a = 1, 2 and b = x, y, $$a$$/$$b$$ gives
// 1/x, 1/y, 2/x, 2/y. The set makes names vary in alphabetical order, not in their order within
// the path.
std::vector<std::string> expandMulti(const std::string& path,
                                     const std::map<std::string, std::vector<std::string>>& vars) {
    if (path.find("$$") == std::string::npos)
        return {path};
    std::set<std::string> names;
    for (std::size_t i = 0; (i = path.find("$$", i)) != std::string::npos;) {
        const std::size_t end = path.find("$$", i + 2);
        if (end == std::string::npos)
            break;
        const std::string name = path.substr(i + 2, end - i - 2);
        if (vars.count(name))
            names.insert(name);
        // The closing mark may open the next reference ("$$a$$/$$b$$" has two).
        i = vars.count(name) ? end + 2 : i + 2;
    }
    // Marks around unknown names stay in the path as written.
    if (names.empty())
        return {path};
    std::vector<std::string> list{path};
    for (const auto& name : names) {
        const std::string mark = "$$" + name + "$$";
        std::vector<std::string> next;
        for (const auto& s : list) {
            // A known name without values leaves next empty, so the whole result is empty.
            for (const auto& value : vars.at(name)) {
                std::string r = s;
                // The search continues after the inserted value, so a value that contains its own
                // mark cannot loop forever. A mark for a name handled in a later round is still
                // replaced then.
                for (std::size_t at = 0; (at = r.find(mark, at)) != std::string::npos;
                     at += value.size())
                    r.replace(at, mark.size(), value);
                next.push_back(std::move(r));
            }
        }
        list = std::move(next);
    }
    return list;
}

}  // namespace tovra::privacy::defs
