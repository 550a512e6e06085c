// The shell's vocabulary: screens, availability, links and the route mailbox.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/kit/shared/L.h"
#include "app/kit/shell/ScreenDetail.h"
#include "app/kit/shell/TovraCommands.h"
#include "app/kit/shell/TovraLink.h"
#include "app/kit/shell/TovraRoute.h"
#include "app/kit/shell/TovraScreen.h"
#include "app/ui/layout/AppGlyph.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {
namespace {

using S = TovraScreen;

// Saved or linked screen names rely on an exact match. Reading a raw value back gives the same
// screen for each entry of `all()`, and `smartScan` and `updater` are also pinned as literal text,
// because a round trip alone would still pass if a name changed on both sides.
TEST(ShellScreens, RawValuesAreExactAndRoundTrip) {
    for (TovraScreen screen : Screens::all()) {
        EXPECT_EQ(Screens::fromRawValue(Screens::rawValue(screen)), screen);
    }
    // A new screen must raise this 15, and the counts in the availability test below move with it.
    EXPECT_EQ(Screens::all().size(), 15);
    EXPECT_EQ(Screens::rawValue(S::smartScan), "smartScan");
    EXPECT_EQ(Screens::fromRawValue("updater"), S::updater);
    // Lookup neither ignores case nor trims: `Settings`, the empty string and a `clean` padded on
    // either side all give no screen rather than a near match.
    for (const char* bad : {"Settings", "sensors", "", " clean", "clean "}) {
        EXPECT_EQ(Screens::fromRawValue(bad), std::nullopt) << bad;
    }
}

// Every sidebar row and menu item has a real title and an icon that draws (the app's own
// glyph or a theme icon), never a key or a placeholder box.
TEST(ShellScreens, EveryScreenHasATitleAndADrawableSymbol) {
    for (TovraScreen screen : Screens::all()) {
        const QString raw = Screens::rawValue(screen);
        EXPECT_TRUE(L::has(Screens::titleKey(screen))) << raw.toStdString();
        // The title key is derived from the raw value, so `smartScan` needs the string
        // `nav.smartScan`; renaming a raw value means renaming its key too.
        EXPECT_EQ(Screens::titleKey(screen), "nav." + raw);
        const QString symbol = Screens::symbol(screen);
        // Either source is enough, the app's own glyph or a freedesktop theme name; a symbol
        // unknown to both fails here.
        EXPECT_TRUE(ui::AppGlyph::shape(symbol) || ui::AppSymbols::freedesktopName(symbol))
            << raw.toStdString() << " → " << symbol.toStdString();
    }
}

TEST(ShellScreens, AvailabilityFollowsTheMachine) {
    struct Case {
        bool appleSilicon;
        bool battery;
        qsizetype count;
        bool slim;
        bool hasBatteryScreen;
    };
    // Two screens depend on the hardware: `slim` needs Apple silicon and `battery` needs a
    // battery. With neither, 15 − 2 = 13 are offered; either one makes 14, both make 15.
    for (const Case& c : {Case{false, false, 13, false, false}, Case{false, true, 14, false, true},
                          Case{true, false, 14, true, false}, Case{true, true, 15, true, true}}) {
        const QList<TovraScreen> offered = Screens::available(c.appleSilicon, c.battery);
        EXPECT_EQ(offered.size(), c.count) << c.appleSilicon << c.battery;
        EXPECT_EQ(offered.contains(S::slim), c.slim);
        EXPECT_EQ(offered.contains(S::battery), c.hasBatteryScreen);
        // Declared order is kept.
        EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end()));
        // The Go menu's nine are the same on every machine.
        EXPECT_EQ(TovraRoute::shortcutScreens(c.appleSilicon, c.battery),
                  (QList<TovraScreen>{S::smartScan, S::clean, S::privacy, S::installers, S::disk,
                                      S::duplicates, S::projects, S::uninstall, S::updater}));
    }
}

TEST(ShellLinks, LinksAreReadByTheirExactForm) {
    // One URL with the answer expected from each of the four readers. They are asked
    // independently, so a row also pins which readers must stay quiet.
    struct Case {
        const char* url;
        std::optional<TovraScreen> screen;
        bool scan;
        bool charge;
        std::optional<SettingsPaneID> pane;  // with the current pane `protection`
    };
    const std::optional<TovraScreen> none;
    const std::optional<SettingsPaneID> noPane;
    // The host picks the action and the last path component the target, so `battery/x/charge`
    // still asks for a charge. A scan starts only if that target is a screen: `scan/nothing` gives
    // neither screen nor scan. `updates` is no screen, yet under `screen` it opens the about pane;
    // under `scan` it does nothing.
    const Case cases[] = {
        {"tovra://screen/disk", S::disk, false, false, noPane},
        {"tovra://scan/smartScan", S::smartScan, true, false, noPane},
        {"tovra://scan/disk", S::disk, true, false, noPane},
        {"tovra://scan/nothing", none, false, false, noPane},
        {"tovra://screen/a/b/clean", S::clean, false, false, noPane},  // the last component
        {"tovra://screen/Clean", none, false, false, noPane},
        {"tovra://screen/", none, false, false, noPane},
        {"tovra://screen/history/", S::history, false, false, noPane},  // a trailing slash
        {"tovra://scan/clean/", S::clean, true, false, noPane},
        {"tovra://screen/settings/", S::settings, false, false, SettingsPaneID::protection},
        {"tovra://battery/charge/", none, false, true, noPane},
        {"tovra://history/clean", none, false, false, noPane},
        {"other://screen/clean", none, false, false, noPane},
        {"screen/clean", none, false, false, noPane},
        {"tovra://battery/charge", none, false, true, noPane},
        {"tovra://battery/x/charge", none, false, true, noPane},
        {"tovra://battery/discharge", none, false, false, noPane},
        {"tovra://screen/charge", none, false, false, noPane},
        {"tovra://screen/settings", S::settings, false, false, SettingsPaneID::protection},
        {"tovra://screen/updates", none, false, false, SettingsPaneID::about},
        {"tovra://scan/updates", none, false, false, noPane},
        {"tovra://screen/general", none, false, false, noPane},
        {"tovra://scan/settings", S::settings, true, false, noPane},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(TovraLink::screen(url), c.screen) << c.url;
        EXPECT_EQ(TovraLink::startsScan(url), c.scan) << c.url;
        EXPECT_EQ(TovraLink::isBatteryChargeFull(url), c.charge) << c.url;
        // The pane passed in is the one currently open. `screen/settings` hands it back unchanged,
        // so the link doesn't move the user to another pane, while `screen/updates` overrides it
        // with `about`.
        EXPECT_EQ(TovraLink::settingsPane(url, SettingsPaneID::protection), c.pane) << c.url;
    }
}

TEST(ShellLinks, BuiltLinksReadBackAsWhatTheyAsk) {
    for (TovraScreen screen : Screens::all()) {
        // `screen` is overloaded: given a screen it builds a URL, given a URL it reads the screen
        // back, so the nested call is a full round trip.
        EXPECT_EQ(TovraLink::screen(TovraLink::screen(screen)), screen);
        EXPECT_FALSE(TovraLink::startsScan(TovraLink::screen(screen)));
        EXPECT_EQ(TovraLink::screen(TovraLink::scan(screen)), screen);
        EXPECT_TRUE(TovraLink::startsScan(TovraLink::scan(screen)));
    }
    EXPECT_EQ(TovraLink::smartScan(), TovraLink::scan(TovraScreen::smartScan));
    EXPECT_EQ(TovraLink::clean(), TovraLink::scan(TovraScreen::clean));
    EXPECT_TRUE(TovraLink::isBatteryChargeFull(TovraLink::batteryChargeFull()));
    // The plain open link carries no request, so reading it must yield neither a screen nor a
    // charge.
    EXPECT_EQ(TovraLink::screen(TovraLink::open()), std::nullopt);
    EXPECT_FALSE(TovraLink::isBatteryChargeFull(TovraLink::open()));
    EXPECT_EQ(TovraLink::feedback("2.1.0").query(), QString("version=2.1.0&platform=linux"));
    // An empty version drops its item altogether instead of sending `version=`.
    EXPECT_EQ(TovraLink::feedback("").query(), QString("platform=linux"));
    // Fully encoded, the spaces show as `%20` and the ampersand as `%26`; a bare `&` would end the
    // version at `1 ` and begin another item.
    EXPECT_EQ(TovraLink::feedback("1 & 2").query(QUrl::FullyEncoded),
              QString("version=1%20%26%202&platform=linux"))
        << "a version is a value, never more query items";
}

// The route signals changes, not writes. Whoever handles a request has to clear it, or asking for
// the same screen again would raise no signal.
TEST(ShellRoute, EqualWritesAreSilentAndAClearedRequestIsSeenAgain) {
    TovraRoute route;
    QSignalSpy spy(&route, &TovraRoute::screenChanged);
    EXPECT_EQ(route.screen(), std::nullopt);
    EXPECT_EQ(route.settingsPane(), SettingsPaneID::general);
    route.setScreen(S::disk);
    route.setScreen(S::disk);
    EXPECT_EQ(spy.count(), 1);
    route.setScreen(std::nullopt);
    route.setScreen(S::disk);
    // Three changes from four writes: empty to disk, disk to empty, empty to disk. The repeated
    // disk write adds none.
    EXPECT_EQ(spy.count(), 3);
    QSignalSpy paneSpy(&route, &TovraRoute::settingsPaneChanged);
    // `general` is already the starting pane, so this write is silent.
    route.setSettingsPane(SettingsPaneID::general);
    EXPECT_EQ(paneSpy.count(), 0);
    route.setSettingsPane(SettingsPaneID::about);
    EXPECT_EQ(paneSpy.count(), 1);
}

// With no window to bring forward, Settings… still leaves its request for the next root view.
TEST(ShellCommands, SettingsWithoutAWindowStillAsksForSettings) {
    // The shared route outlives each test. Clearing it first proves that the request comes from
    // `openSettings()`, and clearing it at the end keeps that request from leaking into later
    // tests.
    TovraRoute::shared().setScreen(std::nullopt);
    TovraCommands::openSettings();
    EXPECT_EQ(TovraRoute::shared().screen(), S::settings);
    TovraRoute::shared().setScreen(std::nullopt);
}

TEST(ShellDetail, EachScreenSaysWhyItHasNoResults) {
    struct Case {
        TovraScreen screen;
        DetailFacts facts;
        DetailKind kind;
    };
    // Facts left out keep their defaults, and the rows below rely on those meaning no engine, no
    // Apple silicon and no battery control.
    const DetailFacts noEngine{};
    const DetailFacts engine{.engine = true};
    const DetailFacts built{.engine = true, .storeExists = true};
    const DetailFacts laptop{.engine = true, .appleSilicon = false, .batteryControl = true};
    const DetailFacts appleNoEngine{.appleSilicon = true, .batteryControl = true};
    // The order of the checks matters. Hardware support comes before the engine: `slim` with
    // neither is reported as unsupported, and only on Apple silicon as missing its engine.
    // `battery` does the same with battery control. Next comes the engine, then whether the store
    // exists, which turns `clean` from `notBuilt` into `feature`. Settings ignores the engine and
    // looks at its own store.
    const Case cases[] = {
        {S::smartScan, noEngine, DetailKind::missingEngine},
        {S::history, noEngine, DetailKind::missingEngine},
        {S::clean, engine, DetailKind::notBuilt},
        {S::clean, built, DetailKind::feature},
        {S::slim, engine, DetailKind::slimUnsupported},
        {S::slim, noEngine, DetailKind::slimUnsupported},
        {S::slim, appleNoEngine, DetailKind::missingEngine},
        {S::battery, engine, DetailKind::batteryUnsupported},
        {S::battery, laptop, DetailKind::notBuilt},
        {S::battery, appleNoEngine, DetailKind::missingEngine},
        {S::settings, noEngine, DetailKind::settingsNotBuilt},
        {S::settings, DetailFacts{.settingsStore = true}, DetailKind::settingsShell},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detailKind(c.screen, c.facts), c.kind)
            << Screens::rawValue(c.screen).toStdString();
    }
}

}  // namespace
}  // namespace tovra::kit
