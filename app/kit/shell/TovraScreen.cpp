/*
 * Maps each screen to its raw name, symbol and title, and decides which screens a machine offers.
 * One table feeds it all: the full list is read from its rows in order, the per-screen getters
 * index into it, and the raw-name lookup searches it. The title key is built from the raw name, so
 * renaming a row also changes which text is looked up.
 */
#include "app/kit/shell/TovraScreen.h"

#include "app/kit/shared/L.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit::Screens {

using ui::operator""_sym;

namespace {

struct ScreenRow {
    TovraScreen screen;
    const char* raw;
    QString symbol;
};

const QList<ScreenRow>& screenRows() {
    static const QList<ScreenRow> rows = {
        // Smart Scan's symbol is one of the app's own glyphs, drawn before any theme icon.
        {TovraScreen::smartScan, "smartScan", QStringLiteral("sparkle.magnifyingglass")},
        {TovraScreen::clean, "clean", "wand.and.sparkles"_sym},
        {TovraScreen::privacy, "privacy", "hand.raised"_sym},
        {TovraScreen::installers, "installers", "arrow.down.app"_sym},
        {TovraScreen::disk, "disk", "chart.pie"_sym},
        {TovraScreen::duplicates, "duplicates", "square.on.square"_sym},
        {TovraScreen::projects, "projects", "shippingbox"_sym},
        {TovraScreen::uninstall, "uninstall", "xmark.app"_sym},
        {TovraScreen::updater, "updater", "arrow.triangle.2.circlepath"_sym},
        {TovraScreen::slim, "slim", "scissors"_sym},
        {TovraScreen::optimize, "optimize", "gauge.with.dots.needle.67percent"_sym},
        {TovraScreen::health, "health", "waveform.path.ecg"_sym},
        {TovraScreen::battery, "battery", "battery.75percent"_sym},
        {TovraScreen::history, "history", "clock.arrow.circlepath"_sym},
        {TovraScreen::settings, "settings", "gearshape"_sym},
    };
    return rows;
}

// The enum value is the row index, so the rows must stay in the enum's order with none left out:
// disk has value 4 and reads the fifth row. A row out of place would give screens each other's
// names and symbols.
const ScreenRow& rowOf(TovraScreen screen) {
    return screenRows()[static_cast<int>(screen)];
}

}  // namespace

const QList<TovraScreen>& all() {
    static const QList<TovraScreen> screens = [] {
        QList<TovraScreen> list;
        for (const ScreenRow& row : screenRows()) {
            list.append(row.screen);
        }
        return list;
    }();
    return screens;
}

QString rawValue(TovraScreen screen) {
    return QString::fromLatin1(rowOf(screen).raw);
}

// A linear search by exact comparison; text that matches no row gives nullopt rather than a
// default screen.
std::optional<TovraScreen> fromRawValue(const QString& raw) {
    for (const ScreenRow& row : screenRows()) {
        if (raw == QLatin1String(row.raw)) {
            return row.screen;
        }
    }
    return std::nullopt;
}

QString symbol(TovraScreen screen) {
    return rowOf(screen).symbol;
}

QString titleKey(TovraScreen screen) {
    return QStringLiteral("nav.") + rawValue(screen);
}

QString title(TovraScreen screen) {
    return L::text(titleKey(screen));
}

bool isAvailable(TovraScreen screen, bool appleSilicon, bool batteryControl) {
    switch (screen) {
        case TovraScreen::slim:
            return appleSilicon;
        case TovraScreen::battery:
            return batteryControl;
        // A newly added screen is offered everywhere unless it gets its own case here.
        default:
            return true;
    }
}

// Filtering keeps the table's order. With both flags false, slim and battery drop out and 13 of
// the 15 screens remain.
QList<TovraScreen> available(bool appleSilicon, bool batteryControl) {
    QList<TovraScreen> list;
    for (TovraScreen screen : all()) {
        if (isAvailable(screen, appleSilicon, batteryControl)) {
            list.append(screen);
        }
    }
    return list;
}

}  // namespace tovra::kit::Screens
