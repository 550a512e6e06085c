// The Settings screen's rules: what the detail area and the bottom bar show by the store's
// state, the panes' shown forms, the menu-bar choice, the About facts and the app icon store.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/kit/features/settings/AboutInfo.h"
#include "app/kit/features/settings/AppIconStore.h"
#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/platform/AppPreferences.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using SettingsPhase = SettingsStore::Phase;
using P = SettingsPaneID;

TEST(SettingsScreen, EngineBackedPanesWaitForTheSettingsOthersNever) {
    struct Case {
        P pane;
        SettingsPhase phase;
        PaneContent shown;
    };
    const std::vector<Case> cases = {
        {P::protection, SettingsPhase::idle, PaneContent::loading},
        {P::scanFolders, SettingsPhase::loading, PaneContent::loading},
        {P::advanced, SettingsPhase::failed, PaneContent::failed},
        {P::advanced, SettingsPhase::loaded, PaneContent::pane},
        {P::general, SettingsPhase::failed, PaneContent::pane},
        {P::permissions, SettingsPhase::failed, PaneContent::pane},
        {P::commandLine, SettingsPhase::loading, PaneContent::pane},
        {P::updates, SettingsPhase::failed, PaneContent::pane},
        {P::about, SettingsPhase::failed, PaneContent::pane},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paneContent(c.pane, c.phase), c.shown)
            << SettingsPanes::rawValue(c.pane).toStdString();
}

TEST(SettingsScreen, TheBottomBarShowsSavingFirstThenALaterError) {
    EXPECT_EQ(settingsFooter(true, true, SettingsPhase::loaded), SettingsFooter::saving);
    EXPECT_EQ(settingsFooter(false, true, SettingsPhase::loaded), SettingsFooter::error);
    EXPECT_EQ(settingsFooter(false, true, SettingsPhase::failed), SettingsFooter::none)
        << "the error card carries the message";
    EXPECT_EQ(settingsFooter(false, false, SettingsPhase::loaded), SettingsFooter::none);
}

TEST(SettingsScreen, TheSidebarOffersEveryPaneButUpdates) {
    QList<P> offered;
    for (const PaneGroup& g : settingsSections())
        offered += g.panes;
    EXPECT_EQ(offered, (QList<P>{P::general, P::permissions, P::commandLine, P::protection,
                                 P::scanFolders, P::advanced, P::about}));
    for (P pane : offered)
        EXPECT_FALSE(paneSymbol(pane).isEmpty());
}

TEST(SettingsScreen, ProtectedEntriesShowInTheHomesShortForm) {
    const QString home = QStringLiteral("/home/a");
    const std::vector<std::pair<QString, QString>> cases = {
        {"/home/a/Downloads", "~/Downloads"},
        {"/home/a", "~"},
        {"/home/ab/x", "/home/ab/x"},
        {"/tmp/x", "/tmp/x"},
    };
    for (const auto& [entry, shown] : cases)
        EXPECT_EQ(shownCleanEntry(entry, home), shown);
    EXPECT_NE(shownCleanEntry("FINDER_METADATA", home), "FINDER_METADATA");
}

TEST(SettingsScreen, MissingScanFoldersAreLookedUpWhereTheyPointWithFilesCountingAsPresent) {
    base::TempDir dir;
    const QString home = QString::fromStdString(dir.path().string());
    QDir(home).mkpath("Projects");
    QFile(home + "/plain").open(QIODevice::WriteOnly);
    SettingsStore store(nullptr, nullptr, home);
    const QStringList entries = {"~/Projects", "~/plain", "~/gone", "~", "~other/x", "relative"};
    EXPECT_EQ(missingFolders(entries, store), (QSet<QString>{"~/gone", "~other/x", "relative"}));
}

TEST(SettingsScreen, TheMenuBarChoiceFollowsTheAgentAndItsText) {
    EXPECT_EQ(menuBarChoiceFor(false, MenuBarText::cpu), MenuBarChoice::off);
    EXPECT_EQ(menuBarChoiceFor(true, MenuBarText::none), MenuBarChoice::icon);
    EXPECT_EQ(menuBarChoiceFor(true, MenuBarText::temperature), MenuBarChoice::temperature);
    EXPECT_EQ(menuBarTextFor(MenuBarChoice::icon), MenuBarText::none);
    EXPECT_EQ(menuBarTextFor(MenuBarChoice::memory), MenuBarText::memory);
}

TEST(SettingsScreen, TheEngineBuildLine) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"tovra 0.1.0\n", "0.1.0"},
        {"single\n", "\u2013"},
        {"", "\u2013"},
        {"\n\ntovra abcdef0123456789\n\nsecond line\nthird\n", "abcdef012345 + second line"},
    };
    for (const auto& [text, line] : cases)
        EXPECT_EQ(AboutInfo::engineBuildFrom(text), line) << text.toStdString();
    base::TempDir dir;
    const QString engine = QString::fromStdString(dir.path().string());
    EXPECT_EQ(AboutInfo::engineBuild(engine), "\u2013");
    EXPECT_EQ(AboutInfo::notice(engine), std::nullopt);
    QFile(engine + "/NOTICE").open(QIODevice::WriteOnly);
    EXPECT_EQ(AboutInfo::notice(engine), QString()) << "an empty notice is still a notice";
}

TEST(SettingsScreen, TheAppIconStoreAnnouncesOnlyAChangedIcon) {
    auto defaults = AppPreferences::defaults();
    defaults->remove("app.icon");
    defaults->remove("app.icon.shown");
    defaults->sync();
    int notified = 0;
    std::vector<bool> setCalls;  // true: an image, false: the standard icon
    AppIconStore store([&](const std::optional<QIcon>& i) { setCalls.push_back(i.has_value()); },
                       [&] { ++notified; });
    EXPECT_EQ(store.selected(), "d1");
    store.apply();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(setCalls.empty()) << "the standard icon is already on show";
    store.apply();
    EXPECT_EQ(notified, 1) << "nothing changed, nothing announced";

    store.setSelected("s4");
    store.storeChoice("s4");
    store.apply();
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(AppPreferences::defaults()->value("app.icon.shown").toString(), "s4");
    EXPECT_EQ(setCalls.size(), 1u);
    store.setSelected("d1");
    store.apply();
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(setCalls.back(), false) << "back to the standard icon";
    EXPECT_EQ(AppIconStore::all().size(), 30);
    EXPECT_EQ(AppIconStore::all().first(), "d1");
    AppPreferences::defaults()->remove("app.icon");
    AppPreferences::defaults()->remove("app.icon.shown");
}

}  // namespace
}  // namespace tovra::kit
