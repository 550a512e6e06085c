#pragma once

// The process table: read from /proc on Linux (processor use from the difference between two
// readings, never the lifetime average), or parsed from `ps` output where a recorded table is
// given; reduced to the busiest processes and the zombies with their parents.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/status/Snapshot.h"

namespace tovra::status {

struct ProcessTable {
    std::vector<ProcessInfo> processes;
    bool parentsAvailable = false;
};

// Both answer nothing and set `error` when any row is malformed: no partial table.
std::optional<std::vector<ProcessInfo>> parseProcessOutputStrict(const std::string& text,
                                                                 std::string& error);
std::optional<std::vector<ProcessInfo>> parsePsAuxOutputStrict(const std::string& text,
                                                               std::string& error);

bool isProcessStateToken(const std::string& text);
bool isZombieState(const std::string& text);
std::string processNameFromComm(const std::string& text);
std::string processNameFromCommand(const std::string& text);

// At most `limit`, busiest first: higher processor use, then memory, then lower pid.
std::vector<ProcessInfo> topProcesses(const std::vector<ProcessInfo>& list, int limit);

struct ZombieSummary {
    int count = 0;
    std::vector<ZombieParent> parents;
    bool complete = false;
};
ZombieSummary summarizeZombies(const std::vector<ProcessInfo>& list, int maxParents,
                               bool parentsAvailable);

std::string formatProcessLabel(const ProcessInfo& p);

// Reads every /proc/<pid> under `procRoot`. Processor use is measured against the previous
// reading of the same process (same pid and start time); the first reading of a process is
// measured over a short sample taken on the spot.
class ProcReader {
  public:
    explicit ProcReader(std::filesystem::path procRoot) : root_(std::move(procRoot)) {}
    ~ProcReader();
    ProcReader(const ProcReader&) = delete;
    ProcReader& operator=(const ProcReader&) = delete;
    std::optional<ProcessTable> read(std::string& error);
    // How many `stat` files stay open between readings.
    std::size_t keptOpen() const { return kept_.size(); }

  private:
    struct Raw {
        ProcessInfo info;
        std::uint64_t startTime = 0;
        std::uint64_t cpuTicks = 0;
        std::uint64_t rssPages = 0;
        std::uint64_t threads = 1;
        std::chrono::steady_clock::time_point readAt{};
    };
    struct Seen {
        std::uint64_t startTime = 0, cpuTicks = 0;
        std::chrono::steady_clock::time_point at{};
    };
    std::vector<Raw> scan();

    struct Kept {
        int fd = -1;
        std::uint64_t walk = 0;  // the last walk that listed the process
    };
    // A process's `stat` stays open from walk to walk: reading it again costs one pread instead
    // of a path lookup, an open and a close, the most of a watch's per-second work. A process
    // that ended answers ESRCH on its old descriptor, so a reused pid is opened anew.
    ssize_t readStat(int dirFd, int pid, const char* name, char* buf, std::size_t size);

    std::filesystem::path root_;
    std::map<int, Seen> previous_;
    std::size_t lastCount_ = 0;
    std::map<int, Kept> kept_;
    std::uint64_t walk_ = 0;
};

}  // namespace tovra::status
