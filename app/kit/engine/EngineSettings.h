#pragma once

// The engine's report of its whole configuration (`tovra settings --json`) and of the
// command-line links (`tovra settings cli-status <folder>…`), as the app reads them.

#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/Expected.h"

namespace tovra::kit {

struct JsonDecodeError {
    QString message;
    bool operator==(const JsonDecodeError&) const = default;
};

struct EngineSettings {
    enum class ListState { default_, custom, unreadable };  // "default", "custom", "unreadable"

    struct CleanList {
        std::string file;
        ListState state = ListState::default_;
        std::vector<std::string> patterns;
        std::vector<std::string> defaults;
        std::string problem;  // why it is unreadable, when the engine says
        bool operator==(const CleanList&) const = default;
    };
    struct OptimizeList {
        std::string file;
        ListState state = ListState::default_;
        std::vector<std::string> ids;
        std::string problem;
        bool operator==(const OptimizeList&) const = default;
    };
    struct PurgePaths {
        std::string file;
        ListState state = ListState::default_;
        std::vector<std::string> paths;
        std::vector<std::string> defaults;
        std::string problem;
        bool operator==(const PurgePaths&) const = default;
    };
    struct EngineConf {
        std::string file;
        std::map<std::string, std::int64_t> values;
        // The lines the engine left out, one sentence each (a line that is not UTF-8, an
        // unknown key); the others are in force.
        std::vector<std::string> skipped;
        bool operator==(const EngineConf&) const = default;
    };

    std::string configDir;
    std::string logDir;
    CleanList cleanList;
    OptimizeList optimizeList;
    PurgePaths purgePaths;
    std::string lastPreview;
    EngineConf engineConf;
    std::map<std::string, std::int64_t> timeouts;
    bool activityLog = false;
    std::string router;

    bool operator==(const EngineSettings&) const = default;

    static base::Expected<EngineSettings, JsonDecodeError> decode(const std::string& bytes);
};

struct CLIStatus {
    struct Link {
        enum class State { ours, absent, other };
        std::string dir;
        State state = State::absent;
        bool operator==(const Link&) const = default;
    };
    std::string router;
    std::vector<Link> links;

    bool operator==(const CLIStatus&) const = default;

    static base::Expected<CLIStatus, JsonDecodeError> decode(const std::string& bytes);
};

}  // namespace tovra::kit
