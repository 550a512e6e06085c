#pragma once

// What the keys do to the terminal view's model. Pure: the work a key asks for (scans, Trash
// moves, opening files, quitting) comes back as a Command for the runtime to carry out, so every
// key of every mode can be checked without a terminal or a disk.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/analyze/Errors.h"
#include "engine/analyze/tui/Model.h"

namespace tovra::analyze::tui {

struct Command {
    enum class Kind {
        none,
        quit,
        scan,                // the folder `path`: cached result first, else a live scan
        scanFresh,           // a live scan that skips the folder's own cache entry
        scanBypassingCache,  // a live scan that measures the children afresh too
        waitLiveEvent,       // read the next event of the model's live scan
        measureOverview,     // measure `paths`, each through its publication
        backgroundWrite,     // store what a scan found (`save`, `storeOverviewSize`)
        probeSimulators,     // read the device names of the folder `path`, as probe `id`
        trash,               // move `paths` to the Trash, `sizes` for the audit
        open,
        reveal,
        preview,
    };
    Command() = default;
    Command(Kind k, std::vector<std::string> p = {}, std::map<std::string, std::int64_t> s = {},
            bool t = false)
        : kind(k), paths(std::move(p)), sizes(std::move(s)), tick(t) {}

    Kind kind = Kind::none;
    std::vector<std::string> paths;
    std::map<std::string, std::int64_t> sizes;
    bool tick = false;            // the timer must run while this work goes on
    bool probeSnapshots = false;  // count the local snapshots too, answering as probe `id`
    std::uint64_t id = 0;
    std::vector<std::shared_ptr<ScanPublication>> publications;  // one for each of `paths`
    std::optional<ScanResult> save;                              // the folder's cache file
    std::int64_t storeOverviewSize = 0;

    friend bool operator==(const Command&, const Command&) = default;
};

inline constexpr std::size_t maxOpenAtOnce = 20;

// Key names: a printable key is its text (" " for the space bar); special keys are "up",
// "down", "left", "right", "enter", "esc", "delete", "backspace" and "ctrl+c".
Command updateKey(Model& m, const std::string& key);

// A finished Trash move: what went leaves the view at once, then the folder is measured again.
Command applyTrashResult(Model& m, int count, const std::optional<Error>& err,
                         const std::vector<std::string>& removed, const std::string& logWarning);

Command enterSelectedDir(Model& m);
Command goBack(Model& m);
Command switchToOverviewMode(Model& m);

}  // namespace tovra::analyze::tui
