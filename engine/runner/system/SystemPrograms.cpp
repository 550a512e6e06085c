/*
 * Finds programs, runs them and reads command lines. findProgram and programIn look for
 * executables, runProgram turns a finished, timed-out or unstarted run into a ProgramRun, and
 * execWords and execProgram work out which program a launcher's command line starts. The askpass
 * functions share gAskpass: takeAskpassHelper moves SUDO_ASKPASS out of the environment, and
 * environmentWithAskpass builds a variable list with a given helper or with none.
 */
#include "engine/runner/system/SystemPrograms.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

#include "base/Process.h"

namespace tovra::engine {

// A name with a slash is tested as it stands and not searched for. Otherwise the first folder with
// an executable of that name wins, the caller's PATH before the fixed folders.
std::string findProgram(std::string_view name) {
    if (name.empty())
        return "";
    if (name.find('/') != std::string_view::npos)
        return ::access(std::string(name).c_str(), X_OK) == 0 ? std::string(name) : "";
    const char* env = std::getenv("PATH");
    std::string path = env && *env ? env : "";
    // Programs of the system's administrator folders are looked for even when PATH lacks them.
    path += ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string dir = path.substr(start, end - start);
        // Empty and relative PATH entries are skipped, so a search by bare name does not depend on
        // the working directory. An unset PATH leaves one empty entry at the front, dropped the
        // same way.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Errors come before output: the last line with text in `err`, else in `out`, else a sentence made
// from the status.
std::string ProgramRun::lastLine() const {
    for (const std::string* text : {&err, &out}) {
        std::string t = *text;
        while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
            t.pop_back();
        if (!t.empty()) {
            const auto nl = t.rfind('\n');
            return t.substr(nl == std::string::npos ? 0 : nl + 1);
        }
    }
    return started ? "exited with status " + std::to_string(code) : "could not be started";
}

ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::seconds limit,
                      const std::string* input) {
    ProgramRun result;
    base::RunOptions o;
    o.spawn.argv = argv;
    if (input) {
        o.spawn.in = base::Stdio::pipe;
        o.input = *input;
    }
    o.timeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    o.killAfter = std::chrono::milliseconds(2000);
    auto r = base::runProcess(o);
    if (!r)
        return result;
    result.started = true;
    // A run that timed out or did not end by exiting gets -1, which no real exit status can be.
    result.code = r.value().status.exited() && !r.value().timedOut ? r.value().status.code : -1;
    result.out = std::move(r.value().out);
    result.err = std::move(r.value().err);
    // Appended at the end so that lastLine reports it: a limit of 5 gives "took longer than 5 s".
    if (r.value().timedOut)
        result.err += "\ntook longer than " + std::to_string(limit.count()) + " s";
    return result;
}

// Only a whole number from 1 to 3600 counts: "90" gives 90 s, while "90s", "0" and "7200" give the
// fallback.
std::chrono::seconds timeLimit(const char* key, int fallback) {
    const char* v = std::getenv(key);
    if (v && *v) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 3600)
            return std::chrono::seconds(n);
    }
    return std::chrono::seconds(fallback);
}

namespace {

// Shell-like splitting as launchers do it: "…" with backslash escapes, '…' literal, a backslash
// outside quotes takes the next character as it is.
std::optional<std::vector<std::string>> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: a "" b gives three words, though the middle
    // one has no characters.
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            any = true;
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != c; ++j) {
                // Inside double quotes a backslash escapes only a double quote, a backtick, a
                // dollar sign or another backslash; before anything else it stays in the word.
                if (c == '"' && text[j] == '\\' && j + 1 < text.size() &&
                    std::string_view("\"`$\\").find(text[j + 1]) != std::string_view::npos)
                    ++j;
                word += text[j];
            }
            // An unclosed quote makes the whole text unreadable, as a final lone backslash does
            // below: the caller gets nothing, not half a list.
            if (j >= text.size())
                return std::nullopt;
            i = j;
        } else if (c == '\\') {
            if (i + 1 >= text.size())
                return std::nullopt;
            word += text[++i];
            any = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

// Where the program of `env`'s command line begins, with -S's string split into `words` in place;
// words.size() when there is none.
std::size_t pastEnv(std::vector<std::string>& words, std::size_t i) {
    // `text` may refer to the very word being erased, so it must be split before the erase.
    auto split = [&](std::size_t at, const std::string& text) {
        auto more = splitWords(text);
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
        if (more)
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), more->begin(),
                         more->end());
    };
    // For `env -u LANG A=1 prog` the index goes 1, 3, 4: -u skips its value, A=1 is an assignment,
    // and the index of prog is returned.
    while (i < words.size()) {
        const std::string w = words[i];
        if (w == "--")
            return i + 1;
        if (w == "-") {
            ++i;
        } else if (w.rfind("--", 0) == 0) {
            const auto eq = w.find('=');
            const std::string name = w.substr(0, eq);
            const bool takesValue = name == "--unset" || name == "--chdir";
            // The index stays put after a split, because the new words now stand there and may be
            // options or assignments themselves: "A=1 prog" is read as an assignment, then the
            // program.
            if (name == "--split-string") {
                if (eq != std::string::npos)
                    split(i, w.substr(eq + 1));
                else if (i + 1 < words.size()) {
                    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
                    split(i, words[i]);
                } else
                    return words.size();
                continue;
            }
            i += takesValue && eq == std::string::npos ? 2 : 1;
        } else if (w.size() > 1 && w[0] == '-') {
            std::size_t k = 1;
            for (; k < w.size() && (w[k] == 'i' || w[k] == '0' || w[k] == 'v'); ++k) {
            }
            if (k == w.size()) {
                ++i;
            } else if (w[k] == 'S') {
                if (k + 1 < w.size()) {
                    split(i, w.substr(k + 1));
                } else if (i + 1 < words.size()) {
                    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
                    split(i, words[i]);
                } else
                    return words.size();
            } else if (w[k] == 'u' || w[k] == 'C') {
                // -uNAME carries its value and takes one word; -u NAME and -iu NAME take two.
                i += k + 1 < w.size() ? 1 : 2;
            } else {
                ++i;  // an option this reading does not know takes no value
            }
        } else if (w.find('=') != std::string::npos) {
            ++i;
        } else {
            return i;
        }
    }
    return words.size();
}

}  // namespace

std::optional<std::vector<std::string>> execWords(std::string_view exec) {
    // The value's own escapes come first; the quoting of the command line works on the result.
    std::string value;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '\\' || i + 1 >= exec.size()) {
            value += exec[i];
            continue;
        }
        switch (exec[++i]) {
            case 's':
                value += ' ';
                break;
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case '\\':
                value += '\\';
                break;
            default:
                // An unknown escape keeps its backslash, so an escaped quote reaches splitWords
                // intact and is undone there.
                value += '\\';
                value += exec[i];
        }
    }
    return splitWords(value);
}

// Looks through a leading env, in these three spellings only, to the program behind it. Empty when
// the line cannot be split, has no words, or names no program after env.
std::string execProgram(std::string_view exec) {
    auto words = execWords(exec);
    if (!words || words->empty())
        return "";
    std::size_t i = 0;
    if ((*words)[0] == "env" || (*words)[0] == "/usr/bin/env" || (*words)[0] == "/bin/env")
        i = pastEnv(*words, 1);
    return i < words->size() ? (*words)[i] : "";
}

// Unlike findProgram this looks only in the folders given, not on PATH; a program with a slash is
// tested directly and the folders are ignored.
bool programIn(const std::string& program, const std::vector<std::string>& folders) {
    if (program.empty())
        return false;
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    for (const std::string& dir : folders)
        if (!dir.empty() && dir[0] == '/' && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

namespace {
// Unset until takeAskpassHelper runs; then the helper's path, or "" when the variable was missing.
std::optional<std::string> gAskpass;
}

// Must run before any program that should not inherit the variable is started. The value is copied
// before the unset, since getenv points into the environment itself.
void takeAskpassHelper() {
    const char* a = std::getenv("SUDO_ASKPASS");
    gAskpass = a ? a : "";
    ::unsetenv("SUDO_ASKPASS");
}

std::string askpassHelper() {
    // The kept path wins. Before it is taken, or when nothing was kept, the environment is read
    // instead.
    if (gAskpass && !gAskpass->empty())
        return *gAskpass;
    const char* a = std::getenv("SUDO_ASKPASS");
    return a ? a : "";
}

// An inherited SUDO_ASKPASS is filtered out in either case, so an empty helper gives a list
// without the variable and a given one appears once.
std::vector<std::string> environmentWithAskpass(const std::string& helper) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::string_view(*e).rfind("SUDO_ASKPASS=", 0) != 0)
            env.emplace_back(*e);
    if (!helper.empty())
        env.push_back("SUDO_ASKPASS=" + helper);
    return env;
}

std::string currentUserName() {
    passwd pw{}, *found = nullptr;
    char buf[4096];
    // The name lies in `buf` and is copied out by the return. A user with no entry, or one too
    // large for the buffer, is named by the numeric id.
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(::geteuid());
}

}  // namespace tovra::engine
