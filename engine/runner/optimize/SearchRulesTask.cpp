// Tidying the search index's folder lists.

#include "engine/runner/optimize/TaskFamilies.h"

#include <algorithm>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/runner/optimize/TaskKit.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

namespace {

// ---- spotlight_orphan_rules_cleanup: Baloo's folder lists ----

const char* const kBalooKeys[] = {"folders[$e]", "exclude folders[$e]"};

// Turns an entry into a path that can be tested: with the home at /home/u, both "$HOME/Docs/" and
// "~/Docs" become "/home/u/Docs".
std::string balooExpand(std::string p, const OptimizeEnv& env) {
    if (p.rfind("$HOME", 0) == 0)
        p = env.home.string() + p.substr(5);
    else if (p.rfind("~", 0) == 0)
        p = env.home.string() + p.substr(1);
    // Stops at one character so that "/" itself is not emptied.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// The Baloo settings with missing folders taken out of its two lists; `missing` gets them.
std::string balooWithoutMissing(const std::string& text, const OptimizeEnv& env,
                                std::vector<std::string>& missing) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
        // The key must match exactly, "[$e]" included. Other lines, among them section headings
        // and lines without an equals sign, whose key is empty, are copied through unchanged.
        if (std::find(std::begin(kBalooKeys), std::end(kBalooKeys), key) != std::end(kBalooKeys)) {
            std::string kept;
            std::istringstream list(line.substr(eq + 1));
            for (std::string entry; std::getline(list, entry, ',');) {
                if (entry.empty())
                    continue;
                // The expanded form is used only for the test. The entry is kept or reported in
                // its own spelling, so "$HOME" is not replaced by a fixed path in the settings.
                if (!isDir(balooExpand(entry, env))) {
                    missing.push_back(entry);
                    continue;
                }
                kept += (kept.empty() ? "" : ",") + entry;
            }
            // When every folder is gone the key stays with an empty value. For example,
            // "folders[$e]=$HOME/A,$HOME/B" with only B present becomes "folders[$e]=$HOME/B".
            line = key + "=" + kept;
        }
        out += line + "\n";
    }
    return out;
}

fs::path balooFile(const OptimizeEnv& env) {
    return env.configHome / "baloofilerc";
}

}  // namespace

TaskOutcome searchRulesCheck(const OptimizeEnv& env) {
    auto text = base::readRegularFile(balooFile(env), 1 << 20);
    if (!text)
        return unavailable("no desktop search settings (Baloo) on this system");
    std::vector<std::string> missing;
    // Only the list of missing folders matters here; the rewritten text is thrown away and the
    // file stays as it was.
    balooWithoutMissing(text.value(), env, missing);
    if (missing.empty())
        return unchanged("every folder the search index names exists");
    return applied(plural(missing.size(), "folder", "folders") +
                   " in the search index settings no longer exist");
}

// Reads the file afresh instead of relying on an earlier check, so folders that came back in the
// meantime keep their entries.
TaskOutcome searchRulesRun(const OptimizeEnv& env) {
    auto text = base::readRegularFile(balooFile(env), 1 << 20);
    if (!text)
        return unavailable("no desktop search settings (Baloo) on this system");
    std::vector<std::string> missing;
    const std::string fixed = balooWithoutMissing(text.value(), env, missing);
    // Returning here also keeps the file untouched when the rewritten text differs only in form,
    // such as empty list items left out or a final newline added.
    if (missing.empty())
        return unchanged("every folder the search index names exists");
    if (auto w = base::writeFileAtomically(balooFile(env), fixed, 0600); !w)
        return failedWith(w.error().message());
    return applied("took " + plural(missing.size(), "missing folder", "missing folders") +
                   " out of the search index settings");
}

}  // namespace tovra::engine::optimize
