#pragma once

// A fake home for tests that run the engine as a process (the entry script, so every tool is
// the real one), with its Trash, History and a kill point to stop a run at.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::engine::testing {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct EngineRun {
    base::ExitStatus status;
    std::vector<json> events;
    std::string out, err;
    bool killed() const { return status.signal == SIGKILL || status.code == 128 + SIGKILL; }
    json last(const std::string& type) const {
        json found;
        for (const json& e : events)
            if (e.value("type", "") == type)
                found = e;
        return found;
    }
};

// What a Trash holds as trash-list sees it (an info and its file, by name) and anything else.
struct TrashView {
    std::set<std::string> items;  // names with both an info file and a file
    std::set<std::string> withoutInfo, withoutFile;
    bool operator==(const TrashView&) const = default;
};

inline TrashView trashView(const fs::path& trash) {
    TrashView v;
    std::set<std::string> files, infos;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash / "files", ec))
        files.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(trash / "info", ec))
        if (e.path().extension() == ".trashinfo")
            infos.insert(e.path().stem().string());
    for (const std::string& f : files)
        (infos.count(f) ? v.items : v.withoutInfo).insert(f);
    for (const std::string& i : infos)
        if (!files.count(i))
            v.withoutFile.insert(i);
    return v;
}

inline std::int64_t bytesOnDisk(const fs::path& p) {
    std::int64_t total = 0;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return 0;
    total += static_cast<std::int64_t>(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode))
        for (const auto& e : fs::directory_iterator(p))
            total += bytesOnDisk(e.path());
    return total;
}

// What lies inside `folder`, as a dry run counts it.
inline std::int64_t bytesInside(const fs::path& folder) {
    std::int64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        total += bytesOnDisk(e.path());
    return total;
}

class EngineHome : public ::testing::Test {
  public:
    void SetUp() override { fs::create_directories(home); }

    void put(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        base::writeFile(file, content);
    }
    // A Trash item as a file manager leaves it.
    void trashed(const fs::path& trash, const std::string& name, const std::string& original) {
        put(trash / "info" / (name + ".trashinfo"),
            "[Trash Info]\nPath=" + original + "\nDeletionDate=2026-01-02T03:04:05\n");
    }

    EngineRun engine(const std::vector<std::string>& args, const std::string& run,
                     const std::string& killAt = "") {
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        o.spawn.environment = std::vector<std::string>{
            "PATH=/usr/bin:/bin", "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_STATE_HOME=" + state.string(),
            "TOVRA_LOG_DIR=" + logs.string(), "TOVRA_ENGINE_VERSION=0.1.0",
            "TOVRA_EVENTS_RUN=" + run, "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "finder").string(),
            "TOVRA_TEST_MODE=1",
            // Root would clean this machine's system folders itself.
            "TOVRA_TEST_AS=user", "TOVRA_KILL_AT=" + killAt};
        o.timeLimit = std::chrono::seconds(60);
        auto r = base::runProcess(o);
        EXPECT_TRUE(r.hasValue());
        EngineRun out;
        if (!r.hasValue())
            return out;
        out.status = r.value().status;
        out.out = r.value().out;
        out.err = r.value().err;
        std::size_t start = 0;
        for (std::size_t nl; (nl = out.out.find('\n', start)) != std::string::npos; start = nl + 1)
            if (out.out[start] == '{')
                out.events.push_back(
                    json::parse(out.out.substr(start, nl - start), nullptr, false));
        return out;
    }

    // History as the engine tells it, in the fake home (it looks into that home's Trash).
    json historyOf(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"history", "--json"};
        all.insert(all.end(), args.begin(), args.end());
        const EngineRun r = engine(all, "r_0000000000f0");
        EXPECT_TRUE(r.status.success()) << r.err;
        return json::parse(r.out, nullptr, false);
    }
    json history(const std::string& run) { return historyOf({"--run", run}); }
    // The newest session of `command`.
    json lastSession(const std::string& command) {
        const json doc = historyOf({"--limit", "50"});
        for (const json& session : doc["sessions"])
            if (session["command"] == command)
                return session;
        return json::object();
    }
    static std::map<std::string, std::string> actions(const json& history) {
        std::map<std::string, std::string> out;
        for (const json& e : history["entries"])
            out[e["path"].get<std::string>()] = e["action"].get<std::string>();
        return out;
    }

    base::TempDir dir;
    const fs::path home = dir.path() / "home", state = dir.path() / "state",
                   logs = dir.path() / "logs";
    const fs::path trash = home / ".local/share/Trash";
};

}  // namespace tovra::engine::testing
