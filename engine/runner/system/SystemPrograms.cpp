#include "engine/runner/system/SystemPrograms.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/Process.h"

namespace tovra::engine {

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
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return "";
}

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
    result.code = r.value().status.exited() && !r.value().timedOut ? r.value().status.code : -1;
    result.out = std::move(r.value().out);
    result.err = std::move(r.value().err);
    if (r.value().timedOut)
        result.err += "\ntook longer than " + std::to_string(limit.count()) + " s";
    return result;
}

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

std::string execProgram(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == '\\' && i + 1 < exec.size()) {
            word += exec[++i];
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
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
    std::size_t i = 0;
    if (i < words.size() && (words[i] == "env" || words[i] == "/usr/bin/env")) {
        ++i;
        while (i < words.size() &&
               (words[i].find('=') != std::string::npos || words[i].rfind("-", 0) == 0))
            ++i;
    }
    return i < words.size() ? words[i] : "";
}

bool programExists(const std::string& program) {
    if (program.empty())
        return false;
    return !findProgram(program).empty();
}

std::string currentUserName() {
    passwd pw{}, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(::geteuid());
}

}  // namespace tovra::engine
