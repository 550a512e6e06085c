// The Installers screen: its decisions as tables over a store driven by a scripted engine (what
// each phase shows, the rows, the confirmation, the done figures), the view's answers to a clean
// and a stopped run, and screenshots of each phase in each look.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>
#include <filesystem>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/installers/InstallersScreenModel.h"
#include "app/kit/features/installers/InstallersView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/typography/AppFont.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace ISM = InstallersScreen;
using testing::q;
using E = EngineEvent;
using IStore = InstallersStore;
using IKind = InstallersStore::Phase::Kind;
using IScript = testing::ScriptedEngine::Script;

// Builds one dry-run item in the installers section. The label is the text after the last slash;
// with no slash, rfind gives npos, npos + 1 wraps to 0 and the whole path becomes the label. The
// defaults describe a 45-day-old file of known size that the engine chooses itself.
E instScreenItem(const std::string& path, qint64 bytes, bool byDefault = true,
                 std::optional<qint64> age = 45, bool sizeKnown = true) {
    E::Item i;
    i.section = "installers";
    i.id = "id:" + path;
    i.label = path.substr(path.rfind('/') + 1);
    i.path = path;
    i.bytes = bytes;
    i.sizeKnown = sizeKnown;
    i.selectedByDefault = byDefault;
    i.selectable = true;
    i.ageDays = age;
    i.source = "downloads";
    return E{i};
}

// The removal carries no size, so the byte figures the tests expect after it come from the scanned
// item with the same path.
E instScreenRemoved(const std::string& path) {
    return E{E::Removed{"installers", path, std::nullopt, ""}};
}

QString instKey(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// Kept apart from ::testing::Test so that both the plain tests and the screenshot suite, which has
// its own gtest base, can inherit the same store and helpers.
class InstallersScreenFixture {
  protected:
    InstallersScreenFixture()
        : store_(engine_, q(tmp_.path() / "plans"), QStringLiteral("/home/ada"), clock_) {}

    // Five files of 142, 38, 9.4, 710 and 21 MB, 920.4 MB together. The first three are chosen by
    // default; driver.iso and photos.zip, 3 and 0 days old, are not.
    std::vector<E> sample() const {
        return {instScreenItem("/home/ada/Downloads/Firefox Setup.dmg", 142'000'000),
                instScreenItem("/home/ada/Downloads/gimp_2.10.deb", 38'000'000),
                instScreenItem("/home/ada/Desktop/Install Tools.pkg", 9'400'000, true, 400),
                instScreenItem("/home/ada/Downloads/driver.iso", 710'000'000, false, 3),
                instScreenItem("/home/ada/photos.zip", 21'000'000, false, 0)};
    }
    // An empty list stands for the sample, so a scan that finds no files needs at least one event
    // that is not an item. The ASSERT at the end leaves only this helper, not the calling test.
    void scanToResults(std::vector<E> events = {}) {
        if (events.empty())
            events = sample();
        // The script has to be queued before scan() starts the engine. Its second field is the
        // error the run ends with; nullopt is a normal end.
        engine_.scripted.enqueue(
            IScript{{EngineEventBatch(events.begin(), events.end())}, std::nullopt});
        store_.scan();
        store_.waitUntilIdle();
        ASSERT_EQ(store_.phase().kind, IKind::results);
    }
    // With stop set, the script stays open after its events until the store stops it; otherwise
    // the run ends by itself. Only the chosen files of the current results are at stake, so a scan
    // must come first.
    void runApply(std::vector<E> events, bool stop = false) {
        engine_.scripted.enqueue(
            IScript{{EngineEventBatch(events.begin(), events.end())}, std::nullopt, stop});
        store_.remove();
        if (stop) {
            // Events arrive while the event loop spins. Stopping before the removal is recorded
            // would end the run with nothing deleted, which is a different outcome.
            ASSERT_TRUE(testing::spinUntil([&] { return !store_.deleted().empty(); }));
            store_.stop();
        }
        store_.waitUntilIdle();
    }

    base::TempDir tmp_;
    testing::uninstall::PlanLeavingEngine engine_;
    FakeClock clock_;
    // Declared last because it is built from the engine, the temporary folder and the clock: it is
    // constructed after them and destroyed before them.
    IStore store_;
};

class InstallersScreenTest : public ::testing::Test, protected InstallersScreenFixture {};

TEST_F(InstallersScreenTest, EachPhaseHasItsHeaderContentAndFooter) {
    using C = ISM::Content;
    using F = ISM::Footer;
    EXPECT_EQ(ISM::content(store_), C::intro);
    EXPECT_EQ(ISM::footer(store_), F::idle);
    EXPECT_EQ(ISM::subtitle(store_), instKey("installers.intro"));

    // The empty list selects the sample, so the line below counts all five files and 920.4 MB,
    // including the two that are not chosen.
    scanToResults({});
    EXPECT_EQ(ISM::content(store_), C::results);
    EXPECT_EQ(ISM::footer(store_), F::results);
    EXPECT_TRUE(ISM::showsRescan(store_));
    EXPECT_EQ(ISM::subtitle(store_),
              L::format(QStringLiteral("installers.foundLine"),
                        L::format(QStringLiteral("installers.files %lld"), qint64(5)),
                        ui::SizeText::format(920'400'000)));
    clock_.advance(900);  // exactly 900 seconds is still fresh
    EXPECT_EQ(ISM::content(store_), C::results);
    // One millisecond past the limit, 900.001 seconds, turns the same results stale with no new
    // store call: the content is worked out from the clock each time it is asked for.
    clock_.set(clock_.now().addMSecs(1));
    EXPECT_EQ(ISM::content(store_), C::stale);
    EXPECT_EQ(ISM::footer(store_), F::none);
    EXPECT_FALSE(ISM::showsRescan(store_));
    EXPECT_NE(ISM::subtitle(store_), ISM::baseSubtitle(store_));

    // A progress event alone makes the list non-empty without adding a file, so the scan ends in
    // results with nothing to show.
    scanToResults({E{E::Progress{"installers", 1, std::nullopt, "/x", {}, {}}}});
    EXPECT_EQ(ISM::content(store_), C::empty);
    EXPECT_EQ(ISM::footer(store_), F::none);
    EXPECT_TRUE(ISM::showsRescan(store_));
    EXPECT_EQ(ISM::subtitle(store_), std::nullopt);

    engine_.scripted.enqueue(IScript{{}, EngineError{EngineError::Failed{1, "x"}}});
    store_.scan();
    store_.waitUntilIdle();
    EXPECT_EQ(ISM::content(store_), C::failed);
    // A failed scan and expired results both lead to a card; this tells them apart.
    EXPECT_FALSE(ISM::isExpiryCard(store_));
    EXPECT_EQ(ISM::failureCard(store_, EngineDiskSpace::shared()).title,
              instKey("installers.scanFailed"));
}

TEST_F(InstallersScreenTest, RowsShowTheirFilesAsTheTableNeedsThem) {
    // Bytes of 10, 5 and 1 put the rows in the same order by arrival and by largest first, so the
    // indexes below hold either way.
    scanToResults({instScreenItem("/home/ada/Setup.DMG", 10),
                   instScreenItem("/home/ada/README", 5, false, std::nullopt, false),
                   instScreenItem("/home/adam/x.zip", 1)});
    // The flag picks the look the tints are resolved for; false is light, matching resolve(false)
    // below.
    const auto rows = ISM::rows(store_, false);
    ASSERT_EQ(rows.size(), 3u);
    const auto& dmg = rows[0];
    EXPECT_EQ(dmg.path, "~/Setup.DMG");
    EXPECT_EQ(dmg.badgeText, "DMG");
    // The lookup of symbols knows only lower-case kinds, so the upper-case extension must be
    // lowered before it gets here.
    EXPECT_EQ(dmg.systemImage, "externaldrive");
    EXPECT_EQ(dmg.badgeTint, ui::AppPalette::accentNeutral.resolve(false));
    EXPECT_EQ(dmg.detailText, instKey("installers.source.downloads"));
    EXPECT_FALSE(dmg.flagged);
    const auto& readme = rows[1];  // size unknown: sorts by its bytes, shows no size
    EXPECT_EQ(readme.sizeText, instKey("size.unknown"));
    EXPECT_EQ(readme.badgeText, std::nullopt);
    EXPECT_EQ(readme.systemImage, "doc");
    EXPECT_EQ(readme.badgeTint, ui::AppPalette::chart4.resolve(false));
    EXPECT_EQ(readme.dateText, instKey("installers.ageUnknown"));
    EXPECT_TRUE(readme.flagged);
    // The home folder is /home/ada, and a bare prefix test would turn this path into "~m/x.zip".
    EXPECT_EQ(rows[2].path, "/home/adam/x.zip");  // another folder that begins alike
    EXPECT_TRUE(ISM::showsRecentNote(store_));
    // Setup.DMG and x.zip are chosen by default, 10 + 1; README is not, so its 5 bytes stay out.
    EXPECT_EQ(store_.selectedBytes(), 11);
}

// Every kind of installer the engine finds has a badge that reads: its letters at no less than
// 7 pixels in the 32-point square, with body-text contrast on its tint, light and dark.
TEST(InstallersBadges, EveryKindsBadgeReads) {
    const QFont full = ui::AppFont::system(9, ui::FontWeight::heavy);
    for (const char* kind : {"deb", "rpm", "flatpakref", "snap", "run", "appimage", "iso", "img",
                             "dmg", "pkg", "zip"}) {
        const QString text = ISM::badgeText(QString::fromLatin1(kind));
        // A badge may hold two lines, and each is fitted to the width by itself.
        for (const QString& line : text.split(u'\n')) {
            const qreal scale =
                ui::TypeBadge::fitScale(QFontMetricsF(full).horizontalAdvance(line), 28);
            // Letters start at 9 pixels, so the scale may not fall below 7/9, about 0.78.
            EXPECT_GE(9 * scale, 7) << kind << " " << line.toStdString();
        }
        for (const bool dark : {false, true}) {
            // The tint and the badge colors must be resolved for the same look, or the ratio would
            // compare colors that never appear together.
            const auto c = ui::TypeBadge::colors(
                ISM::badgeTint(QString::fromLatin1(kind)).resolve(dark), dark);
            EXPECT_GE(ui::AppContrast::ratio(c.letters, c.fill), ui::AppContrast::text)
                << kind << (dark ? " dark" : " light");
        }
    }
}

TEST_F(InstallersScreenTest, TheConfirmationAndTheRunLabelFollowTheTable) {
    scanToResults();
    store_.setSort({ui::FileTableColumn::name, true});
    const auto c = ISM::confirmContent(store_);
    EXPECT_EQ(c.title, L::format(QStringLiteral("installers.confirmTitle %lld"), qint64(3)));
    // Upper and lower case sort together: by plain character codes "gimp" would come after
    // "Install".
    EXPECT_EQ(c.items, (QStringList{"Firefox Setup.dmg", "gimp_2.10.deb", "Install Tools.pkg"}));
    EXPECT_EQ(c.confirmTitle, ISM::deleteTitle(store_));
    EXPECT_EQ(c.tone, ui::ConfirmDialogContent::Tone::danger);

    // Progress of 0 out of 3 that names a file, on a script held open so that the deleting phase
    // lasts long enough to be inspected.
    engine_.scripted.enqueue(
        IScript{{{E{E::Progress{"installers", 0, 3, "/home/ada/Downloads/gimp_2.10.deb", {}, {}}}}},
                std::nullopt,
                true});
    // No file is current before the run, so the label falls back to its general text.
    EXPECT_EQ(ISM::runLabel(store_), instKey("installers.deletingStart"));
    store_.remove();
    ASSERT_TRUE(testing::spinUntil([&] { return store_.currentPath().has_value(); }));
    EXPECT_EQ(ISM::runLabel(store_),
              L::format(QStringLiteral("installers.deleting"), QStringLiteral("gimp_2.10.deb")));
    EXPECT_EQ(ISM::footer(store_), ISM::Footer::deleting);
    // The script does not end by itself; without the stop, waitUntilIdle() would have nothing to
    // wait for but an open run.
    store_.stop();
    store_.waitUntilIdle();
}

TEST_F(InstallersScreenTest, ACleanRunLeavesAtOnceWithItsNoticeAndAStoppedOneStays) {
    scanToResults();
    InstallersView view(store_);
    view.resize(900, 640);
    view.show();
    // Only one of the three chosen files is reported removed, with no summary, yet the run ends
    // normally. The view therefore leaves the done phase by itself and shows 142 MB, taken from
    // the scanned file.
    runApply({instScreenRemoved("/home/ada/Downloads/Firefox Setup.dmg")});
    ASSERT_TRUE(view.doneNotice()->notice());
    EXPECT_EQ(*view.doneNotice()->notice(),
              ui::SizeText::format(142'000'000) + " " + instKey("projects.deletedWord") +
                  " \u00B7 " + L::format(QStringLiteral("installers.deletedFiles %lld"), 1));
    EXPECT_EQ(store_.phase().kind, IKind::results);

    // Two files are still chosen after the first run. gimp goes, then the stop leaves Install
    // Tools.pkg as the single file not reached.
    runApply({instScreenRemoved("/home/ada/Downloads/gimp_2.10.deb")}, true);
    EXPECT_EQ(store_.phase().kind, IKind::done);
    const auto f = ISM::doneFigures(store_);
    ASSERT_TRUE(f.stoppedLine);
    EXPECT_TRUE(f.stoppedLine->endsWith(instKey("installers.stoppedByYou")));
    ASSERT_EQ(f.left.size(), 1);
    EXPECT_EQ(f.left[0].reason, "not_reached");
    QStringList names;
    // Collects the accessible names of widgets not hidden inside the view, which proves the
    // stopped line is on screen and not just computed.
    for (QWidget* w : view.findChildren<QWidget*>())
        if (w->isVisibleTo(&view))
            names << w->accessibleName();
    EXPECT_TRUE(names.contains(*f.stoppedLine)) << names.join('\n').toStdString();
}

TEST_F(InstallersScreenTest, NothingSelectedMeansNoDeleteAndTheTableIsLockedWhileDeleting) {
    // The only file is not chosen by default, so the selection starts empty.
    scanToResults({instScreenItem("/home/ada/a.zip", 5, false)});
    InstallersView view(store_);
    view.resize(900, 640);
    view.show();
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(view.isConfirming());
    // The direct call meets the same refusal as the Return key.
    view.askToDelete();
    EXPECT_FALSE(view.isConfirming());
    ASSERT_TRUE(view.table());
    view.table()->toggleRow("/home/ada/a.zip");
    EXPECT_EQ(store_.selected(), std::set<QString>{"/home/ada/a.zip"});
    view.askToDelete();
    EXPECT_TRUE(view.isConfirming());
    view.cancelConfirm();

    engine_.scripted.enqueue(IScript{{}, std::nullopt, true});
    store_.remove();
    ASSERT_TRUE(view.table());
    // An unlocked table would clear the tick here and leave the selection empty.
    view.table()->toggleRow("/home/ada/a.zip");
    EXPECT_EQ(store_.selected(), std::set<QString>{"/home/ada/a.zip"});
    store_.stop();
    store_.waitUntilIdle();
}

class InstallersShots : public testing::LookShots, protected InstallersScreenFixture {
  protected:
    void shoot(QWidget* widget, const QString& name) {
        shootAs(widget, QStringLiteral("installers"), name, 1500);
    }
};

TEST_P(InstallersShots, Phases) {
    InstallersView view(store_);
    view.resize(900, 640);
    shoot(&view, "intro");

    // One item on an open script freezes the scan halfway, so the picture shows a file already
    // found.
    engine_.scripted.enqueue(IScript{{{sample()[0]}}, std::nullopt, true});
    store_.scan();
    ASSERT_TRUE(testing::spinUntil([&] { return !store_.files().empty(); }));
    shoot(&view, "scanning");
    // The store refuses a second scan while one runs, so this one has to end before the next.
    store_.stop();
    store_.waitUntilIdle();

    scanToResults();
    shoot(&view, "results");
    shootAtWindowSizes(&view, QStringLiteral("installers"), QStringLiteral("results"), 1500);
    view.askToDelete();
    ASSERT_TRUE(view.confirmSheet());
    shoot(view.confirmSheet(), "confirmation");
    view.cancelConfirm();

    // 1000 seconds is past the 900-second limit. The clock moves without any call to the store, so
    // the view is asked to refresh.
    clock_.advance(1000);
    view.update();
    shoot(&view, "stale");

    // The clock has outrun the earlier results, and removing expired ones fails; a fresh scan is
    // needed before the run.
    scanToResults();
    runApply({instScreenRemoved("/home/ada/Downloads/Firefox Setup.dmg")}, true);
    shoot(&view, "done-stopped");

    scanToResults({E{E::Progress{"installers", 1, std::nullopt, "/x", {}, {}}}});
    shoot(&view, "empty");
}

INSTANTIATE_TEST_SUITE_P(Looks, InstallersShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
