// The Settings screen's rules: what the detail area and the bottom bar show by the store's
// state, the panes' shown forms, the menu-bar choice, the About facts and the app icon store.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/kit/features/settings/AboutInfo.h"
#include "app/kit/features/settings/AppIconStore.h"
#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/features/settings/SettingsView.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/MemorySettings.h"
#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/motion/AppReveal.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using SettingsPhase = SettingsStore::Phase;
using Pane = SettingsPaneID;

// Protection, scan folders and advanced follow the load phase: idle and loading both give the
// loading view, failed gives the failure card, loaded gives the pane. General, permissions,
// command line, updates and about give the pane itself in the same unfinished or failed phases, so
// an engine that cannot be read leaves them usable.
TEST(SettingsScreen, EngineBackedPanesWaitForTheSettingsOthersNever) {
    struct Case {
        Pane pane;
        SettingsPhase phase;
        PaneContent shown;
    };
    const std::vector<Case> cases = {
        {Pane::protection, SettingsPhase::idle, PaneContent::loading},
        {Pane::scanFolders, SettingsPhase::loading, PaneContent::loading},
        {Pane::advanced, SettingsPhase::failed, PaneContent::failed},
        {Pane::advanced, SettingsPhase::loaded, PaneContent::pane},
        {Pane::general, SettingsPhase::failed, PaneContent::pane},
        {Pane::permissions, SettingsPhase::failed, PaneContent::pane},
        {Pane::commandLine, SettingsPhase::loading, PaneContent::pane},
        {Pane::updates, SettingsPhase::failed, PaneContent::pane},
        {Pane::about, SettingsPhase::failed, PaneContent::pane},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paneContent(c.pane, c.phase), c.shown)
            << SettingsPanes::rawValue(c.pane).toStdString();
}

// The rows go down the order of precedence. Busy beats all, then an unsaved change, then an error.
// The phase matters only to the last: busy off, unsaved off and error on gives the error when
// loaded but nothing when failed, while an unsaved change shows in the failed phase too.
TEST(SettingsScreen, TheBottomBarShowsSavingFirstThenAnUnsavedChangeThenALaterError) {
    struct Case {
        bool busy, unsaved, error;
        SettingsPhase phase;
        SettingsFooter shown;
    };
    const std::vector<Case> cases = {
        {true, true, true, SettingsPhase::loaded, SettingsFooter::saving},
        {false, true, true, SettingsPhase::loaded, SettingsFooter::unsaved},
        {false, true, false, SettingsPhase::failed, SettingsFooter::unsaved},
        {false, false, true, SettingsPhase::loaded, SettingsFooter::error},
        // The error card carries the engine's message.
        {false, false, true, SettingsPhase::failed, SettingsFooter::none},
        {false, false, false, SettingsPhase::loaded, SettingsFooter::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingsFooter(c.busy, c.unsaved, c.error, c.phase), c.shown)
            << c.busy << c.unsaved << c.error;
}

TEST(SettingsScreen, TheSidebarOffersEveryPaneButUpdates) {
    QList<Pane> offered;
    // The groups are flattened in their order, so the check below fixes the order of the panes and
    // not where one group ends and the next begins.
    for (const PaneGroup& g : settingsSections())
        offered += g.panes;
    EXPECT_EQ(offered,
              (QList<Pane>{Pane::general, Pane::permissions, Pane::commandLine, Pane::protection,
                           Pane::scanFolders, Pane::advanced, Pane::about}));
    // A pane added to the sections without a symbol of its own fails here.
    for (Pane pane : offered)
        EXPECT_FALSE(paneSymbol(pane).isEmpty());
}

// The home is matched at a path boundary and not as bare text: "/home/ab/x" starts with the
// letters of "/home/a" yet stays as it is, while "/home/a" alone becomes "~".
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
    // The token keeps every file name the engine counts as another system's on a drive, and
    // the row says so in the words of this system: not Finder's folder view files alone.
    const QString metadata = shownCleanEntry("FINDER_METADATA", home);
    // Only the three names are looked for, as parts of the text, so the words around them may
    // change without breaking this.
    for (const char* name : {".DS_Store", "._", "Thumbs.db"})
        EXPECT_TRUE(metadata.contains(QLatin1String(name))) << metadata.toStdString() << name;
}

// The footer tells what the button beside the command would do, and never contradicts the
// row: an installed command is not offered an install, and the password is named only where
// the folder is not the user's own.
TEST(SettingsScreen, TheCommandLineFooterSaysWhatItsButtonWouldDo) {
    const QString user = QStringLiteral("/home/a/.local/bin");
    const QString system = QStringLiteral("/usr/local/bin");
    // "/home/a" has 7 characters, so mid(7) turns "/home/a/.local/bin" into "~/.local/bin". It
    // tests the bare prefix only, which is enough for the two folders used here.
    const auto shown = [](const QString& p) {
        return p.startsWith(QLatin1String("/home/a")) ? QLatin1Char('~') + p.mid(7) : p;
    };
    struct Case {
        std::optional<QString> installed;
        QString installFolder;
        bool onPath, root;
        const char* footer;
    };
    // With a command installed, the folder named is the one it lies in and not the install folder:
    // the first row has it in ~/.local/bin while an install would go to /usr/local/bin. The PATH
    // hint replaces the Remove sentence only for an installed command; with none installed, onPath
    // false still gives the Install sentence. Running as root drops the words about the password
    // for the same system folder.
    const std::vector<Case> cases = {
        {user + "/tovra", system, true, false, "Remove takes the command out of ~/.local/bin."},
        {user + "/tovra", system, false, false,
         "~/.local/bin is not on your PATH: add it to use tovra by name."},
        {system + "/tovra", user, true, false,
         "Remove takes the command out of /usr/local/bin and asks for your password."},
        {system + "/tovra", system, true, true, "Remove takes the command out of /usr/local/bin."},
        {std::nullopt, system, true, false,
         "Install links the command into /usr/local/bin and asks for your password."},
        {std::nullopt, user, false, false, "Install links the command into ~/.local/bin."},
        {std::nullopt, system, true, true, "Install links the command into /usr/local/bin."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandLineFooter(c.installed, user, c.installFolder, c.onPath, c.root, shown),
                  QString::fromUtf8(c.footer))
            << c.installed.value_or("none").toStdString() << " " << c.installFolder.toStdString();
}

TEST(SettingsScreen, ADropCarriesTheLocalFilesAndFoldersInDropOrder) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QStringList paths;
    };
    // A URL that is not a local file is passed over without spoiling the rest: the sftp link
    // beside /srv/a still yields /srv/a. The slash at a folder's end is dropped, so
    // "/home/a/Keep/" becomes "/home/a/Keep", and /srv/b stays before /srv/a because nothing is
    // sorted.
    const std::vector<Case> cases = {
        {"a file", {QUrl::fromLocalFile("/home/a/notes.txt")}, {"/home/a/notes.txt"}},
        {"a folder", {QUrl::fromLocalFile("/home/a/Keep/")}, {"/home/a/Keep"}},
        {"several, in order",
         {QUrl::fromLocalFile("/srv/b"), QUrl::fromLocalFile("/srv/a")},
         {"/srv/b", "/srv/a"}},
        {"a web link", {QUrl("https://example.com/x")}, {}},
        {"a link beside a file",
         {QUrl("sftp://host/x"), QUrl::fromLocalFile("/srv/a")},
         {"/srv/a"}},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(droppedPaths(data), c.paths) << c.name;
    }
}

// The Protection pane in a window: a drag of files over the list draws its outline and the drop
// adds them to the list the engine keeps; over an unreadable list the drop target, the add
// button and the Trash switch take nothing, and the card says why.
TEST(SettingsScreen, TheProtectionListTakesDropsUnlessItCouldNotBeRead) {
    auto source = std::make_shared<MemorySettings>();
    SettingsStore store(source, nullptr, QStringLiteral("/home/a"));
    // The store refuses list edits until it has read the settings once, so without this load the
    // drop further down would write nothing.
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());
    std::unique_ptr<QWidget> pane(makeProtectionPane(&store));
    pane->resize(700, 900);
    pane->show();
    awaitEvents(0);
    auto* target = pane->findChild<QWidget*>(QStringLiteral("settings.protection.dropTarget"));
    ASSERT_NE(target, nullptr);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/srv/b"), QUrl::fromLocalFile("/srv/a")});
    // The drag events are made by hand and sent straight to the drop target, so no real drag by
    // the window system is needed. The mime data has to outlive the events, which keep only a
    // pointer to it.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    const QImage outlined = target->grab().toImage();
    // The pixel lies in the middle of the top edge, one row in, where the outline runs and no
    // rounded corner can disturb it. Hues are compared within 12 degrees instead of the exact
    // colours, since smoothing and the background may shift the shade. A grey pixel has the hue
    // -1, so a missing outline does not pass as a coloured one.
    const QColor edge = outlined.pixelColor(outlined.width() / 2, 1);
    const QColor info = ui::AppPalette::accentInfo.resolve(target);
    EXPECT_LT(std::abs(edge.hue() - info.hue()), 12) << "the outline is drawn while it hovers";
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    awaitEvents(0);
    ASSERT_TRUE(store.waitUntilIdle());
    // Two dropped paths make one write. It carries the whole list, the two default entries first
    // and then the new ones in drop order, because a write replaces the list and does not add to
    // it.
    EXPECT_EQ(source->callsSoFar(),
              (std::vector<MemorySettings::Call>{
                  {"write clean-list", {"~/.ssh", "FINDER_METADATA", "/srv/b", "/srv/a"}}}));

    QMimeData web;
    web.setUrls({QUrl("https://example.com/")});
    QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared first, so the check below fails only if a handler really accepts the web
    // link.
    refused.setAccepted(false);
    QApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted()) << "nothing to protect in a web link";

    // The fake now answers as an engine that met a broken list: no patterns, and the reason in the
    // problem text. The store learns of it only through the reload that follows.
    source->s.cleanList.state = EngineSettings::ListState::unreadable;
    source->s.cleanList.patterns.clear();
    source->s.cleanList.problem = "line 2 is not UTF-8 text";
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());
    awaitEvents(0);
    // A pane that rebuilds its rows may leave the old ones waiting for deleteLater, and until then
    // they are still found as children. Deferred deletes are not run by ordinary event processing
    // at this level, so they are sent by hand. The drop target is then looked up again, as the
    // earlier pointer may be dead.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    target = pane->findChild<QWidget*>(QStringLiteral("settings.protection.dropTarget"));
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(target->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int locked = 0;
    // The add button is known by its text and the switch by its accessible name. isEnabledTo looks
    // at the widget and its parents up to the pane, so disabling a container around them counts as
    // well.
    for (auto* b : pane->findChildren<QAbstractButton*>())
        if (b->text() == L::text(QStringLiteral("settings.protection.add")) ||
            b->accessibleName() == L::text(QStringLiteral("settings.protection.keepTrash"))) {
            ++locked;
            EXPECT_FALSE(b->isEnabledTo(pane.get())) << b->text().toStdString();
        }
    // The count keeps the loop from passing when it found neither control, and a leftover copy of
    // an old row would push it above two.
    EXPECT_EQ(locked, 2) << "the add button and the Trash switch";
    QStringList texts;
    for (auto* l : pane->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.join('\n').contains("line 2 is not UTF-8 text"))
        << texts.join('\n').toStdString();
}

// The bottom bar says a change of the app's own could not be saved whatever the engine's
// settings do, after the warning symbol and over as many lines as the cause at its end needs.
TEST(SettingsScreen, TheBottomBarWrapsItsWholeMessageAfterTheWarningSymbol) {
    auto source = std::make_shared<MemorySettings>();
    source->failReads = true;  // no engine settings: the footer still says it
    SettingsStore store(source, nullptr, QStringLiteral("/home/a"));
    SettingsDetail detail(&store, nullptr, QString());
    // The width is kept narrow on purpose: the check for a wrapped message further down needs the
    // text to be too long for one line.
    detail.resize(480, 600);
    detail.show();
    ASSERT_TRUE(store.waitUntilIdle());
    const QString cause = QStringLiteral("~/.config: Operation not permitted");
    store.reportPreferenceSave(cause);
    QCoreApplication::processEvents();
    // The label gets its final height only when the layout has run, so pending layout requests are
    // delivered before anything is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_NE(detail.footer(), nullptr);
    QLabel* message = nullptr;
    // The message is found by its end, the cause followed by a full stop, so the words before it
    // are free to change.
    for (auto* l : detail.footer()->findChildren<QLabel*>())
        if (l->text().endsWith(cause + "."))
            message = l;
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->wordWrap());
    // heightForWidth is what the wrapped text needs at the label's present width; a smaller height
    // would cut off the last lines. The next check asks for more than one and a half line
    // spacings, for example more than 24 when the spacing is 16, which a single line does not
    // reach.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "every line shows";
    EXPECT_GT(message->height(), QFontMetrics(message->font()).lineSpacing() * 3 / 2)
        << "wrapped at this width";
    bool symbol = false;
    for (auto* v : detail.footer()->findChildren<ui::SymbolView*>())
        symbol |= v->symbol() == QStringLiteral("exclamationmark.triangle.fill");
    EXPECT_TRUE(symbol);
    // An empty cause stands for a change that was saved. With nothing else to tell, the whole
    // footer goes and footer() gives null, not an empty bar.
    store.reportPreferenceSave(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(detail.footer(), nullptr) << "a change saved later clears it";
}

// Lines of engine.conf the engine left out are named on the Advanced pane; a file it read
// whole says nothing.
TEST(SettingsScreen, TheAdvancedPaneNamesTheConfigurationLinesLeftOut) {
    auto source = std::make_shared<MemorySettings>();
    SettingsStore store(source, nullptr, QStringLiteral("/home/a"));
    // Each call reloads the store and builds a new pane, so it sees what was changed in the fake
    // since the call before. The wait is checked with EXPECT because ASSERT returns without a
    // value, which a lambda that returns a string cannot do.
    const auto shownTexts = [&] {
        store.load();
        EXPECT_TRUE(store.waitUntilIdle());
        std::unique_ptr<QWidget> pane(makeAdvancedPane(&store));
        pane->show();
        QCoreApplication::processEvents();
        QStringList texts;
        for (auto* l : pane->findChildren<QLabel*>())
            texts << l->text();
        return texts.join('\n');
    };
    // The untouched fake is looked at first, which shows that the wording comes from the skipped
    // line and is not there all the time.
    EXPECT_FALSE(shownTexts().contains("left out"));
    source->s.engineConf.skipped = {"line 3 is not UTF-8 text"};
    const QString texts = shownTexts();
    EXPECT_TRUE(texts.contains("line 3 is not UTF-8 text")) << texts.toStdString();
}

TEST(SettingsScreen, MissingScanFoldersAreLookedUpWhereTheyPointWithFilesCountingAsPresent) {
    // This one needs real entries on disk: a folder, a plain file and names that are not there.
    // The store gets neither a settings source nor an engine, since the lookup needs only the
    // home.
    base::TempDir dir;
    const QString home = QString::fromStdString(dir.path().string());
    QDir(home).mkpath("Projects");
    QFile(home + "/plain").open(QIODevice::WriteOnly);
    SettingsStore store(nullptr, nullptr, home);
    const QStringList entries = {"~/Projects", "~/plain", "~/gone", "~", "~other/x", "relative"};
    // The answer holds the entries as they were written, not their expanded paths. "~" and
    // "~/Projects" expand to folders that exist and "~/plain" to a file, which is enough to count
    // as present. "~other/x" is another user's home form and is not expanded to this one.
    EXPECT_EQ(missingFolders(entries, store), (QSet<QString>{"~/gone", "~other/x", "relative"}));
}

// Linux guards no folder of the user's behind a permission: the permissions pane offers no
// Full Disk Access row (nor its way to a macOS setting) unless the permission is simulated, and
// never opens blank: it says what Tovra reaches here (the home, the Trash, the system's folders).
TEST(SettingsScreen, TheDiskAccessRowShowsOnlyWhereThePermissionExists) {
    const QString row = L::text(QStringLiteral("settings.permissions.fda"));
    // The store and the pane are made anew in each call, after the environment variable has been
    // set, so neither can carry over what it saw under the other value.
    auto shownTexts = [&] {
        SettingsStore store(nullptr, nullptr, QDir::homePath());
        std::unique_ptr<QWidget> pane(makePermissionsPane(&store));
        pane->resize(640, 600);
        pane->show();
        QApplication::processEvents();
        QStringList texts;
        // A label can exist and yet be hidden, so only those that would show inside the pane are
        // gathered; a hidden Full Disk Access row counts as absent.
        for (QLabel* l : pane->findChildren<QLabel*>())
            if (l->isVisibleTo(pane.get()))
                texts << l->text();
        return texts;
    };
    for (const auto& [simulation, expected] :
         std::vector<std::pair<std::optional<std::string>, bool>>{{std::nullopt, false},
                                                                  {"granted", true}}) {
        base::ScopedEnv fda("TOVRA_SIM_FDA", simulation);
        const QStringList texts = shownTexts();
        EXPECT_EQ(texts.contains(row), expected) << simulation.value_or("(unset)");
        for (const char* key : {"settings.permissions.home", "settings.permissions.trash",
                                "settings.permissions.system"})
            EXPECT_TRUE(texts.contains(L::text(QString::fromLatin1(key))))
                << key << ": " << texts.join(" | ").toStdString();
        // The home's path may stand inside a longer sentence, so any text that contains it will
        // do.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.contains(QDir::homePath());
        })) << texts.join(" | ").toStdString();
    }
}

// A save in progress is told by the bar's loader in the bottom bar.
TEST(SettingsScreen, TheSavingBarIsTheBarLoader) {
    auto source = std::make_shared<MemorySettings>();
    SettingsStore store(source, nullptr, QStringLiteral("/home/a"));
    SettingsDetail detail(&store, nullptr, QString());
    detail.resize(640, 600);
    detail.show();
    ASSERT_TRUE(store.waitUntilIdle());
    {
        std::lock_guard held(source->m);  // the write waits until the look is taken
        // The edit returns while its write is still held up, so the footer can be looked at in its
        // saving state. Events are processed once to let the detail view take up the change.
        store.addScanFolders({QStringLiteral("/home/a/code")});
        QCoreApplication::processEvents();
        ASSERT_NE(detail.footer(), nullptr);
        auto* loader = detail.footer()->findChild<ui::BarLoader*>();
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->accessibleName(), L::text(QStringLiteral("settings.saving")));
        EXPECT_EQ(detail.footer()->findChild<ui::LoadingView*>(), nullptr);
    }
    // The wait stands outside the block because the mutex has to be released first; held here, it
    // would keep the write from finishing and the store from becoming idle.
    ASSERT_TRUE(store.waitUntilIdle());
}

// The time limits open under their switch and close again over time; their seconds read in
// digits of equal width.
TEST(SettingsScreen, TheTimeLimitsComeAndGoUnderTheirSwitch) {
    auto source = std::make_shared<MemorySettings>();
    SettingsStore store(source, nullptr, QStringLiteral("/home/a"));
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());
    std::unique_ptr<QWidget> pane(makeAdvancedPane(&store));
    pane->resize(640, 900);
    pane->show();
    QCoreApplication::processEvents();
    // The switch is looked up on each use and not kept, as the pane may replace its rows. It is
    // found through the title label in its row, and null means no visible row has that title.
    auto toggle = [&]() -> ui::AppSwitch* {
        const QString title = L::text(QStringLiteral("settings.advanced.showTimeouts"));
        for (auto* row : pane->findChildren<ui::SettingsToggleRow*>())
            for (auto* l : row->findChildren<QLabel*>())
                if (row->isVisibleTo(pane.get()) && l->text() == title)
                    return row->switchControl();
        return nullptr;
    };
    // Gives the first reveal visible in the pane, or null when there is none. The test reads null
    // as closed, which holds as long as the time limits are the only part of this pane that opens
    // this way.
    auto reveal = [&] {
        for (auto* r : pane->findChildren<ui::AppReveal*>())
            if (r->isVisibleTo(pane.get()))
                return r;
        // The cast gives both returns the same type; a bare nullptr would keep the compiler from
        // deducing one for the lambda.
        return static_cast<ui::AppReveal*>(nullptr);
    };
    ASSERT_TRUE(toggle());
    EXPECT_EQ(reveal(), nullptr);
    toggle()->click();
    ASSERT_TRUE(ui::testing::eventually([&] { return reveal() != nullptr; }));
    // The guarded pointer turns null if the reveal is deleted, so the waits below check it before
    // use and do not reach into a dead widget.
    QPointer<ui::AppReveal> opening = reveal();
    // A progress below 1 on first sight shows that the rows open over time; the next wait then
    // asks for the finished state, exactly 1, before the labels are looked at.
    EXPECT_LT(opening->progress(), 1) << "the rows were there at once";
    ASSERT_TRUE(ui::testing::eventually([&] { return opening && opening->progress() == 1; }));
    // The expected text is built from the first time limit's present value with the same wording
    // key as the row, so neither a changed default nor a translation breaks the search.
    const QString seconds =
        L::format(QStringLiteral("settings.advanced.seconds"),
                  store.timeout(SettingsStore::timeoutKeys().front()).value_or(0));
    ui::AppLabel* label = nullptr;
    for (auto* l : pane->findChildren<ui::AppLabel*>())
        if (l->text() == seconds && l->isVisibleTo(pane.get()))
            label = l;
    ASSERT_NE(label, nullptr) << seconds.toStdString();
    EXPECT_TRUE(label->tabularDigits());

    toggle()->click();
    ASSERT_TRUE(opening);
    // Straight after the second click the reveal must still be there and partly open. Only later
    // may it leave the pane, which the last wait checks.
    EXPECT_GT(opening->progress(), 0) << "the rows went at once";
    ASSERT_TRUE(ui::testing::eventually([&] { return reveal() == nullptr; }));
}

// The fingerprint section shows only where sudo can take a fingerprint: a machine without one
// shows none, not a section that can do nothing.
TEST(SettingsScreen, TheFingerprintSectionShowsOnlyWhereItCanBeUsed) {
    using Task = EngineEvent::TaskResult;
    // Both runs report the state "disabled", so the result word alone decides: "unavailable" means
    // sudo cannot take a fingerprint here and hides the section, "unchanged" shows it although the
    // feature is off.
    for (const auto& [result, shown] : {std::pair{"unavailable", false}, {"unchanged", true}}) {
        testing::ScriptedEngine engine;
        // The answer is queued before the pane exists, so the check of the fingerprint state finds
        // it whenever it starts.
        engine.enqueue({{{EngineEvent{Task{"touchid", "", result, "disabled"}}}}, std::nullopt});
        auto source = std::make_shared<MemorySettings>();
        SettingsStore store(source, &engine, QDir::homePath());
        std::unique_ptr<QWidget> pane(makePermissionsPane(&store));
        pane->resize(640, 600);
        pane->show();
        ASSERT_TRUE(store.waitUntilIdle());
        // The state is fetched in the background and starts out unknown to the pane. Looking for
        // the section before the store has left "checking" would test the wrong moment.
        ASSERT_TRUE(ui::testing::eventually([&] {
            QCoreApplication::processEvents();
            return store.touchID() != SettingsStore::TouchID::checking;
        }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const auto labels = pane->findChildren<QLabel*>();
        const bool row = std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
            return l->isVisibleTo(pane.get()) &&
                   l->text() == L::text(QStringLiteral("settings.touchid.title"));
        });
        EXPECT_EQ(row, shown) << result;
    }
}

// The About pane's web site is a plain link in the body's type and the deep info colour.
TEST(SettingsScreen, TheWebSiteIsAPlainLink) {
    SettingsStore store(nullptr, nullptr, QDir::homePath());
    std::unique_ptr<QWidget> pane(makeAboutPane(&store, QString()));
    pane->resize(640, 600);
    pane->show();
    QApplication::processEvents();
    // The host comes from the same function that gives the site's address, so a new address needs
    // no change here.
    const QString host = AboutInfo::website().host();
    ui::PlainButton* link = nullptr;
    for (auto* b : pane->findChildren<ui::PlainButton*>())
        if (b->accessibleName() == host)
            link = b;
    ASSERT_NE(link, nullptr);
    auto* text = link->findChild<ui::AppLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), host);
    EXPECT_EQ(text->font(), ui::AppFont::body());
    EXPECT_EQ(text->color(), ui::AppPalette::accentInfoDeep);
    // An exact count: a site shown as an ordinary button would make it three.
    EXPECT_EQ(pane->findChildren<ui::SettingsButton*>().size(), 2)
        << "the licences and the self-uninstall buttons, and no button for the site";
}

// The folder chooser takes several folders at once, lists no files and takes none named in it.
TEST(SettingsScreen, TheFolderChooserTakesSeveralFoldersAndNoFile) {
    base::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    QDir(root).mkpath("a");
    QDir(root).mkpath("b");
    QFile(root + "/f").open(QIODevice::WriteOnly);
    bool several = false;
    // pickPaths blocks in the dialog's own event loop, so the answer has to come from a timer
    // started beforehand. It fires every 10 ms until a file dialog is the active modal widget,
    // then types the name, accepts and notes what the dialog allowed.
    const auto pickWith = [&](const QString& typed, bool* listedFiles) {
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            // Stopped before the dialog is touched, as accepting can run events and a further tick
            // would answer the same dialog twice.
            answer.stop();
            // The typed names are bare, such as "a", and are resolved against the dialog's folder,
            // so that must be the temporary one first.
            d->setDirectory(root);
            *listedFiles = (d->filter() & QDir::Files) != 0;
            // Several folders are picked in its list as in any list: with Ctrl and Shift.
            auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
            several = list && list->selectionMode() == QAbstractItemView::ExtendedSelection;
            // The list and the name field are found by the object names Qt gives them in its own
            // dialog; a native dialog of the platform has no such children.
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            // accept is protected in QFileDialog, hence the call by name. The direct connection
            // runs it at once, so the next line already sees whether the dialog closed. A refused
            // name leaves it open, and without the reject pickPaths would not return.
            QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
            if (d->isVisible())
                d->reject();  // refused: nothing is chosen
        });
        answer.start();
        return pickPaths(nullptr, true, false, QStringLiteral("Add"));
    };
    bool listedFiles = true;
    // Qt's name field takes several names when each is in quotes. Both folders come back as full
    // paths in the order typed.
    EXPECT_EQ(pickWith(QStringLiteral("\"a\" \"b\""), &listedFiles),
              (QStringList{root + "/a", root + "/b"}));
    EXPECT_FALSE(listedFiles);
    EXPECT_TRUE(several);
    // "f" exists but is a plain file, so the dialog refuses it and the result is empty. For the
    // mixed input after it, the check asks only that the file is not in the result and leaves open
    // whether the folder beside it is.
    EXPECT_EQ(pickWith(QStringLiteral("f"), &listedFiles), QStringList{});
    EXPECT_FALSE(pickWith(QStringLiteral("\"a\" \"f\""), &listedFiles).contains(root + "/f"));
}

// The self-uninstall sheet's steps fade in as a run's results do, and its working step is the
// bar's loader.
TEST(SettingsScreen, TheUninstallSheetFadesItsStepsInAndWorksUnderTheBarLoader) {
    auto source = std::make_shared<MemorySettings>();
    SettingsStore store(source, nullptr, QDir::homePath());
    std::unique_ptr<QDialog> sheet(makeUninstallSheet(nullptr, &store));
    sheet->show();
    auto* steps = sheet->findChild<ui::AppPhaseSwitch*>();
    ASSERT_NE(steps, nullptr);
    // Looked at right after show, before the test lets any time pass, so a step that came in
    // without a fade would already stand at full opacity.
    EXPECT_LT(steps->contentOpacity(), 1) << "the step was there at once";
    ASSERT_TRUE(ui::testing::eventually([&] { return steps->contentOpacity() == 1; }));
    ASSERT_TRUE(store.waitUntilIdle());
    sheet->hide();
    // The working step is built on its own, so its loader can be checked without starting an
    // uninstall.
    std::unique_ptr<QWidget> working(makeUninstallWorkingStep());
    auto* loader = working->findChild<ui::BarLoader*>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->accessibleName(), L::text(QStringLiteral("settings.uninstall.working")));
    EXPECT_EQ(working->findChild<ui::LoadingView*>(), nullptr);
}

// Being off wins over the text: with the agent off, even the cpu text gives off. With the agent
// on, no text means the icon alone, and the way back maps the icon to no text again.
TEST(SettingsScreen, TheMenuBarChoiceFollowsTheAgentAndItsText) {
    EXPECT_EQ(menuBarChoiceFor(false, MenuBarText::cpu), MenuBarChoice::off);
    EXPECT_EQ(menuBarChoiceFor(true, MenuBarText::none), MenuBarChoice::icon);
    EXPECT_EQ(menuBarChoiceFor(true, MenuBarText::temperature), MenuBarChoice::temperature);
    EXPECT_EQ(menuBarTextFor(MenuBarChoice::icon), MenuBarText::none);
    EXPECT_EQ(menuBarTextFor(MenuBarChoice::memory), MenuBarText::memory);
}

TEST(SettingsScreen, TheEngineBuildLine) {
    // The build is the second word of the first line that is not blank, cut to 12 characters:
    // "abcdef0123456789" becomes "abcdef012345". The next line with text follows after " + " and
    // the third is dropped. Without a second word, or without text, a dash stands in.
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
    // The folder exists but is still empty, so there is no build to tell and no notice. After the
    // file is created, an empty string must come back and not nullopt: a missing notice and an
    // empty one are kept apart.
    EXPECT_EQ(AboutInfo::engineBuild(engine), "\u2013");
    EXPECT_EQ(AboutInfo::notice(engine), std::nullopt);
    QFile(engine + "/NOTICE").open(QIODevice::WriteOnly);
    EXPECT_EQ(AboutInfo::notice(engine), QString()) << "an empty notice is still a notice";
}

TEST(SettingsScreen, TheAppIconStoreAnnouncesOnlyAChangedIcon) {
    // These preferences outlast the store object, so both icon keys are removed before and after
    // the test; a value left by an earlier run would change which apply counts as a change.
    auto defaults = AppPreferences::defaults();
    defaults->remove("app.icon");
    defaults->remove("app.icon.shown");
    defaults->sync();
    int notified = 0;
    std::vector<bool> setCalls;  // true: an image, false: the standard icon
    AppIconStore store([&](const std::optional<QIcon>& i) { setCalls.push_back(i.has_value()); },
                       [&] { ++notified; });
    EXPECT_EQ(store.selected(), "d1");
    // With no icon recorded as shown, the first apply announces once but sets nothing, as the
    // standard icon needs no setting. The second finds the same icon recorded and stays silent.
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
    // The choice is not stored this time, and apply still goes back to the standard icon: it
    // follows the selection held by the store object, not the last stored choice.
    store.setSelected("d1");
    store.apply();
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(setCalls.back(), false) << "back to the standard icon";
    // The number and the first entry are fixed here, so adding or removing an icon means changing
    // this line too.
    EXPECT_EQ(AppIconStore::all().size(), 30);
    EXPECT_EQ(AppIconStore::all().first(), "d1");
    AppPreferences::defaults()->remove("app.icon");
    AppPreferences::defaults()->remove("app.icon.shown");
}

}  // namespace
}  // namespace tovra::kit
