/*
 * Fills in absent settings from a versioned table. writeOnce() compares the version recorded in
 * the app's settings with the highest one in the table, writes the newer rows and then records the
 * new version. The plain table and the version number are both derived from the same rows.
 */
#include "app/kit/shell/StartingValues.h"

#include "app/kit/platform/AppPreferences.h"

namespace tovra::kit::StartingValues {

namespace {
// Each entry carries the table version that introduced it.
struct Versioned {
    int since;
    Entry entry;
};

const std::vector<Versioned>& versioned() {
    static const std::vector<Versioned> rows = {
        {1, {Suite::menu, "menu.graph", QStringLiteral("cpu")}},
        {1, {Suite::menu, "menu.topSort", QStringLiteral("cpu")}},
        {1, {Suite::menu, "menu.show.top", true}},
        {1, {Suite::menu, "menu.show.space", true}},
    };
    return rows;
}
}  // namespace

const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> list;
        for (const Versioned& row : versioned()) {
            list.push_back(row.entry);
        }
        return list;
    }();
    return entries;
}

int tableVersion() {
    int version = 0;
    for (const Versioned& row : versioned()) {
        version = std::max(version, row.since);
    }
    return version;
}

int writeOnce(QSettings& app, QSettings* menu) {
    // Without a record this is 0, so a first start takes the rows of version 1 too.
    const int recorded = app.value(kVersionKey, 0).toInt();
    if (recorded >= tableVersion()) {
        return 0;
    }
    int written = 0;
    bool complete = true;
    for (const Versioned& row : versioned()) {
        if (row.since <= recorded) {
            continue;
        }
        QSettings* target = row.entry.suite == Suite::app ? &app : menu;
        if (target == nullptr) {
            // One row without its store keeps the whole version unrecorded, so the next start goes
            // through these rows again.
            complete = false;
            continue;
        }
        // Asks for presence, not for the value: a stored false or empty value stays.
        if (!target->contains(row.entry.key)) {
            target->setValue(row.entry.key, row.entry.value);
            ++written;
        }
    }
    if (complete) {
        app.setValue(kVersionKey, tableVersion());
    }
    app.sync();
    if (menu != nullptr) {
        menu->sync();
    }
    return written;
}

int writeOnce() {
    const auto app = AppPreferences::defaults();
    const auto menu = AppPreferences::helperDefaults();
    return writeOnce(*app, menu.get());
}

}  // namespace tovra::kit::StartingValues
