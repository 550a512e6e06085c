#pragma once

// Stored settings whose starting value is a decision rather than plain emptiness, written once
// at the first start so that every reader (this app, the menu-bar agent) sees the same value
// from the beginning. A value the user changed or removed later is never written again; a key
// added to the table in a later version is written once when it is absent.

#include <QSettings>
#include <QVariant>
#include <vector>

namespace tovra::kit::StartingValues {

enum class Suite { app, menu };  // the app's own settings, or the suite shared with the agent

struct Entry {
    Suite suite;
    const char* key;
    QVariant value;
};

const std::vector<Entry>& table();

// The table's version recorded in the app's settings after a write.
inline constexpr const char* kVersionKey = "startingValues.version";
int tableVersion();

// Writes the entries of the versions not yet recorded in `app` whose keys are absent; returns
// how many values were written. `menu` may be none (the shared suite is not usable): its entries
// are then left for a later start, and the version is not recorded.
int writeOnce(QSettings& app, QSettings* menu);
// Over the user's own settings files.
int writeOnce();

}  // namespace tovra::kit::StartingValues
