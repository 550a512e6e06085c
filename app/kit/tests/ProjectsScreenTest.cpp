// The Projects screen: its decisions as tables over a store driven by a scripted engine (the
// project tree, its expansion, menus, footer, confirmation and done figures), the view with its
// scan folders popover, and screenshots of each phase in each look.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <filesystem>

#include "app/kit/features/projects/ProjectsScreenModel.h"
#include "app/kit/features/projects/ProjectsView.h"
#include "app/kit/features/projects/ScanFoldersPanel.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/typography/AppLabel.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
namespace PSM = ProjectsScreen;
using testing::q;
using E = EngineEvent;
using PStore = ProjectsStore;
using PKind = ProjectsStore::Phase::Kind;
using PScript = testing::ScriptedEngine::Script;

// Builds one scan item the way the engine would report it. The label is the part after the last
// slash, so "/dev/shop/.next" gives ".next", and a recent item arrives unticked because
// selectedByDefault is the opposite of recent. Tests that need other flags edit the returned
// event.
E projScreenItem(const std::string& path, qint64 bytes, const std::string& project,
                 bool recent = false, bool cloud = false, bool sizeKnown = true,
                 const std::string& age = "40d") {
    E::Item i;
    i.section = "projects";
    i.id = "id:" + path;
    i.label = path.substr(path.rfind('/') + 1);
    i.path = path;
    i.bytes = bytes;
    i.sizeKnown = sizeKnown;
    i.selectedByDefault = !recent;
    i.selectable = true;
    i.project = project;
    i.recent = recent;
    i.cloud = cloud;
    i.ageLabel = age;
    return E{i};
}

// Looks the wording up by key, so expectations follow the text table instead of repeating the
// wording.
QString projKey(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// Kept apart from gtest's own base class so that both the plain tests and the parameterized
// screenshot tests can inherit the same store and helpers.
class ProjectsScreenFixture {
  protected:
    ProjectsScreenFixture()
        : home_(q(tmp_.path() / "home")),
          defaults_(q(tmp_.path() / "defaults.ini"), QSettings::IniFormat),
          store_(engine_, q(tmp_.path() / "plans"), q(tmp_.path() / "purge-paths.list"), home_,
                 clock_, defaults_) {
        // "~/dev" is one of the default scan folders and the only one present at the start; the
        // folder counts and the popover test depend on that.
        fs::create_directories(tmp_.path() / "home" / "dev");
    }

    // Five artifacts in four projects. By measured size they rank engine (1.9 GB), shop (412 + 38
    // = 450 MB), site (96 MB), then notes, whose size is not known. The site folder is recent, so
    // four of the five start ticked.
    std::vector<E> sample() const {
        const std::string h = home_.toStdString();
        return {projScreenItem(h + "/dev/shop/node_modules", 412'000'000, "~/dev/shop"),
                projScreenItem(h + "/dev/shop/.next", 38'000'000, "~/dev/shop"),
                projScreenItem(h + "/dev/engine/target", 1'900'000'000, "~/dev/engine"),
                projScreenItem(h + "/dev/site/node_modules", 96'000'000, "~/dev/site", true, false,
                               true, "<1d"),
                projScreenItem(h + "/Nextcloud/notes/build", 12'000'000, "~/Nextcloud/notes", false,
                               true, false, "3mo")};
    }
    // Runs one complete scan. An empty list stands for the sample, so a scan that finds nothing
    // has to pass some event that is not an item. The ASSERT leaves only this helper: after a
    // failure the calling test still goes on.
    void scanToResults(std::vector<E> events = {}) {
        if (events.empty())
            events = sample();
        engine_.scripted.enqueue(
            PScript{{EngineEventBatch(events.begin(), events.end())}, std::nullopt});
        store_.scan();
        store_.waitUntilIdle();
        ASSERT_EQ(store_.phase().kind, PKind::results);
    }
    // Runs a removal over the current results. With stop set, the events must contain at least one
    // removal, because the helper waits for it before stopping.
    void runApply(std::vector<E> events, bool stop = false) {
        engine_.scripted.enqueue(
            PScript{{EngineEventBatch(events.begin(), events.end())}, std::nullopt, stop});
        store_.remove();
        if (stop) {
            // Stopping earlier could end the run before its removal event was handled, and the
            // done figures would then have nothing to show as deleted.
            ASSERT_TRUE(testing::spinUntil([&] { return !store_.deleted().empty(); }));
            store_.stop();
        }
        store_.waitUntilIdle();
    }
    // The argument starts with a slash and is added to the home path; the result must equal the
    // scanned artifact's path for the store to count it as reached.
    E removed(const std::string& rel) const {
        return E{E::Removed{"projects", home_.toStdString() + rel, std::nullopt, ""}};
    }

    // Members are built in this order and destroyed in reverse. The paths below need the temporary
    // folder, and the store comes last because it is constructed with the engine, clock and
    // settings above it.
    base::TempDir tmp_;
    QString home_;
    QSettings defaults_;
    testing::uninstall::PlanLeavingEngine engine_;
    FakeClock clock_;
    PStore store_;
};

class ProjectsScreenTest : public ::testing::Test, protected ProjectsScreenFixture {};

TEST_F(ProjectsScreenTest, AFolderHeldForReviewIsShownUntickedAndMarked) {
    const std::string h = home_.toStdString();
    E venv = projScreenItem(h + "/dev/tool/.venv", 80'000'000, "~/dev/tool");
    // The two properties are set separately: the risk brings the chip, while the empty box comes
    // from selectedByDefault.
    venv.get<E::Item>()->risk = "review";
    venv.get<E::Item>()->selectedByDefault = false;
    scanToResults({venv, projScreenItem(h + "/dev/tool/build", 5'000'000, "~/dev/tool")});
    // Taken as a copy, since the element belongs to a list returned for this call. The children
    // come larger first, so .venv (80 MB) is at 0 and build (5 MB) at 1.
    const auto tool = PSM::projectNodes(store_).at(0);
    const auto& held = tool.children->at(0);
    EXPECT_EQ(held.title, ".venv");
    EXPECT_EQ(held.state, ui::CheckState::off);
    ASSERT_EQ(held.chips.size(), 1u);
    EXPECT_EQ(held.chips[0].text, projKey("clean.reviewItem"));
    EXPECT_TRUE(tool.children->at(1).chips.empty());
}

// Deleting the build folder the `tovra` command runs from would leave the command dangling.
TEST_F(ProjectsScreenTest, TheBuildFolderTheTovraCommandRunsFromIsShownUntickedAndMarked) {
    const std::string h = home_.toStdString();
    E build = projScreenItem(h + "/src/tovra/build", 900'000'000, "~/src/tovra");
    // Only the command flag and the default tick differ from an ordinary item; no risk is set, so
    // the chip checked below comes from the flag alone.
    build.get<E::Item>()->tovraCommand = true;
    build.get<E::Item>()->selectedByDefault = false;
    scanToResults({build, projScreenItem(h + "/src/app/build", 5'000'000, "~/src/app")});
    const auto nodes = PSM::projectNodes(store_);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(nodes[0].id, "p#~/src/tovra");  // the larger first
    const auto& marked = nodes[0].children->at(0);
    EXPECT_EQ(marked.state, ui::CheckState::off);
    ASSERT_EQ(marked.chips.size(), 1u);
    EXPECT_EQ(marked.chips[0].text, projKey("projects.tovraCommand"));
    EXPECT_EQ(marked.chips[0].kind, ui::StatusChip::Kind::warning);
    EXPECT_TRUE(nodes[1].children->at(0).chips.empty());
}

TEST_F(ProjectsScreenTest, TheTreeGroupsArtifactsUnderTheirProjects) {
    scanToResults();
    // Both shop folders start ticked. Unticking .next leaves node_modules, which is what makes the
    // project's box mixed.
    store_.toggle(home_ + "/dev/shop/.next");  // shop partly chosen
    const auto nodes = PSM::projectNodes(store_);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].id, "p#~/dev/engine");
    const auto& shop = nodes[1];
    EXPECT_EQ(shop.title, "shop");
    EXPECT_EQ(shop.subtitle, "~/dev/shop");
    EXPECT_EQ(shop.state, ui::CheckState::mixed);
    // The project's figure is the sum of all its folders, 412 + 38 MB, including the one just
    // unticked.
    EXPECT_EQ(shop.valueText, ui::SizeText::format(450'000'000));
    const auto& site = nodes[2].children->at(0);
    // For a recent "<1d" item the store's own age text would be the "active today" wording. The
    // row uses the "changed today" one, and the chip carries the recent activity.
    EXPECT_EQ(site.subtitle, projKey("projects.changedToday"));  // the age, recent or not
    EXPECT_TRUE(site.subtitleWarning);
    ASSERT_EQ(site.chips.size(), 1u);
    EXPECT_EQ(site.chips[0].text, projKey("projects.activeRecently"));
    EXPECT_EQ(site.state, ui::CheckState::off);
    const auto& notes = nodes[3];  // an unmeasured artifact leaves its project unmeasured
    EXPECT_EQ(notes.valueText, projKey("size.unknown"));
    ASSERT_EQ(notes.children->at(0).chips.size(), 1u);
    EXPECT_EQ(notes.children->at(0).chips[0].systemImage, "icloud");

    // From the mixed state the project's box brings .next back instead of clearing the rest, so
    // the state goes to on.
    store_.toggleProject("~/dev/shop");
    EXPECT_EQ(PSM::projectNodes(store_)[1].state, ui::CheckState::on);
}

// Follows the round trip between list and store: expanded() gives the ids to open among the
// visible projects, and collapsedAfter() turns the ids the list reports as open back into the
// store's collapsed set.
TEST_F(ProjectsScreenTest, ACollapsedProjectStaysCollapsedWhileHiddenBySearch) {
    scanToResults();
    QSet<QString> shown = PSM::expanded(store_);
    EXPECT_EQ(shown.size(), 4);
    shown.remove("p#~/dev/shop");
    // All four projects are visible and three are reported open, so shop is the one recorded as
    // collapsed.
    store_.setCollapsedProjects(PSM::collapsedAfter(store_, shown));
    store_.setSearch("engine");
    EXPECT_EQ(PSM::expanded(store_), QSet<QString>{"p#~/dev/engine"});
    // The list writes back only what it shows; the hidden project keeps its state.
    store_.setCollapsedProjects(PSM::collapsedAfter(store_, {"p#~/dev/engine"}));
    store_.setSearch("");
    EXPECT_FALSE(PSM::expanded(store_).contains("p#~/dev/shop"));
    EXPECT_TRUE(PSM::expanded(store_).contains("p#~/dev/site"));
    store_.setSearch("nothing like it");
    EXPECT_TRUE(PSM::showsNoMatch(store_));
}

TEST_F(ProjectsScreenTest, MenusNamesAndTheConfirmation) {
    // A short name is the last two parts of the path with empty parts dropped: "//a//b//" gives
    // "a/b", and "/" has no part at all.
    const std::pair<const char*, const char*> names[] = {
        {"/Users/user/src/app/node_modules", "app/node_modules"},
        {"build", "build"},
        {"/", ""},
        {"//a//b//", "a/b"}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(PSM::shortName(path), name) << path;

    // No scan has run yet, so the menu is built from the id and the home path alone. "p#" marks a
    // project and "a#" an artifact. Skipping needs the project key "~", while the second entry
    // needs the real folder, so there "~" becomes the home path.
    const auto project = PSM::nodeMenu(store_, "p#~");
    ASSERT_EQ(project.size(), 2u);
    EXPECT_EQ(project[0].does, PSM::MenuEntry::Does::skip);
    EXPECT_EQ(project[0].target, "~");
    EXPECT_EQ(project[1].target, home_);
    EXPECT_EQ(PSM::nodeMenu(store_, "p#/srv/x")[1].target, "/srv/x");
    EXPECT_EQ(PSM::nodeMenu(store_, "a#/srv/x/build").size(), 1u);

    scanToResults();
    // The items keep scan order, not the size order of the tree: shop comes before the larger
    // engine. The recent site folder is not ticked, which leaves four folders in three projects.
    const auto c = PSM::confirmContent(store_);
    EXPECT_EQ(c.items, (QStringList{"shop \u00B7 node_modules", "shop \u00B7 .next",
                                    "engine \u00B7 target", "notes \u00B7 build"}));
    EXPECT_TRUE(c.message.startsWith(
        L::format(QStringLiteral("projects.inProjects"),
                  L::format(QStringLiteral("projects.folders %lld"), qint64(4)),
                  L::format(QStringLiteral("projects.projects %lld"), qint64(3)))));
}

TEST_F(ProjectsScreenTest, TheFoldersCountAndWhereTheScanLooks) {
    EXPECT_EQ(PSM::footer(store_), PSM::Footer::idle);
    // Taken from the store so that the expected counts follow the default list when it changes.
    const qint64 defaults = ProjectsStore::defaultScanFolders().size();
    // Only the folders that exist are counted; the missing ones are told apart.
    ASSERT_TRUE(QDir(home_ + "/dev").removeRecursively());
    EXPECT_EQ(PSM::looksInLine(store_),
              QStringLiteral("None of the %1 scan folders exists").arg(defaults));
    QDir(home_).mkpath("src");
    EXPECT_EQ(
        PSM::looksInLine(store_),
        QStringLiteral("Looks in 1 scan folder \u00B7 %1 others do not exist").arg(defaults - 1));
    QDir(home_).mkpath("Projects");
    EXPECT_EQ(
        PSM::looksInLine(store_),
        QStringLiteral("Looks in 2 scan folders \u00B7 %1 others do not exist").arg(defaults - 2));
    // The header counts the folders a scan looks in, not the ones that are not there.
    EXPECT_EQ(PSM::foldersTitle(store_),
              L::format(QStringLiteral("projects.scanFoldersCount"), qint64(2)));
    EXPECT_EQ(store_.missingScanFolders().size(), std::size_t(defaults - 2));
    QDir(home_).mkpath("dev");
    // The first own folder replaces the defaults altogether: src and Projects still exist on disk
    // but are no longer counted.
    store_.addScanFolder(home_ + "/dev");
    EXPECT_EQ(PSM::looksInLine(store_), QStringLiteral("Looks in 1 scan folder"));
    // A folder that does not exist is accepted into the list and only reported as missing.
    store_.addScanFolder(home_ + "/gone");
    EXPECT_EQ(PSM::looksInLine(store_),
              QStringLiteral("Looks in 1 scan folder \u00B7 1 other does not exist"));
    // A run with no events that stays open until stopped, which gives the test time to look at the
    // screen state during a scan.
    engine_.scripted.enqueue(PScript{{}, std::nullopt, true});
    store_.scan();
    EXPECT_FALSE(PSM::foldersEnabled(store_));
    store_.stop();
    store_.waitUntilIdle();
    EXPECT_TRUE(PSM::foldersEnabled(store_));
}

TEST_F(ProjectsScreenTest, ThePopoverEditsTheListAndExplainsARefusal) {
    ProjectsView view(store_);
    view.resize(900, 640);
    view.show();
    view.setShowFolders(true);
    ASSERT_TRUE(view.foldersPopover());
    auto* panel = view.foldersPopover()->findChild<ScanFoldersPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->defaultsLine());
    EXPECT_FALSE(panel->ownFoldersNote());
    // Every default folder is on one line of its own width: a line breaks between folders,
    // never inside a path ("~/" above "Workspace").
    QApplication::processEvents();
    QStringList shown;
    for (auto* path : panel->defaultsLine()->findChildren<ui::AppLabel*>()) {
        shown << path->text();
        EXPECT_FALSE(path->wordWrap()) << path->text().toStdString();
        // A label narrower than its size hint would cut the path off. The box is then mapped to
        // the panel's coordinates, because the label sits inside nested widgets and its own
        // position is relative to its parent.
        EXPECT_GE(path->width(), path->sizeHint().width()) << path->text().toStdString();
        const QRect box(path->mapTo(panel, QPoint(0, 0)), path->size());
        EXPECT_TRUE(panel->rect().contains(box)) << path->text().toStdString();
    }
    EXPECT_EQ(shown, ProjectsStore::defaultScanFolders());
    // The defaults that are not there are marked, to the eye and to the screen reader: only
    // "~/dev" is in the fake home.
    QStringList missing;
    // Missing folders are found by object name, so the panel must keep "scanFolderMissing" on
    // exactly those labels.
    for (auto* path : panel->defaultsLine()->findChildren<ui::AppLabel*>("scanFolderMissing")) {
        missing << path->text();
        EXPECT_TRUE(path->font().strikeOut());
        EXPECT_EQ(path->accessibleName(), path->text() + ", " + projKey("projects.notFound"));
    }
    QStringList expected = ProjectsStore::defaultScanFolders();
    expected.removeAll("~/dev");
    EXPECT_EQ(missing, expected);
    // The container being taller than its first child shows that the folders wrapped onto a second
    // line.
    EXPECT_GT(panel->defaultsLine()->height(),
              panel->defaultsLine()->findChild<QWidget*>()->height())
        << "the folders take more than one line";
    // The popover stays open from here on, and the same panel must follow each change of the
    // store.
    store_.addScanFolder(home_ + "/dev");
    EXPECT_FALSE(panel->defaultsLine());
    ASSERT_TRUE(panel->ownFoldersNote());  // the defaults no longer apply, and it says so
    EXPECT_EQ(panel->ownFoldersNote()->accessibleName(), projKey("projects.ownFolders"));
    // A newline would split the entry in two in the list file, which holds one folder per line.
    // The store refuses it and the panel gives the reason.
    EXPECT_FALSE(store_.addScanFolder(home_ + "/bad\nname"));
    ASSERT_TRUE(panel->refusalNotice());
    EXPECT_EQ(panel->refusalNotice()->accessibleName(), projKey("projects.controlCharacter"));
    // Entries under home are stored in their "~" form, so removal uses that form. Removing the
    // last one brings the defaults back and clears the refusal.
    store_.removeScanFolder("~/dev");
    EXPECT_TRUE(panel->defaultsLine());
    EXPECT_FALSE(panel->refusalNotice());
    view.setShowFolders(false);
    // The popover need not be gone as soon as it is told to hide, so the test waits for it.
    ASSERT_TRUE(testing::spinUntil([&] { return !view.foldersPopover(); }));

    engine_.scripted.enqueue(PScript{{}, std::nullopt, true});
    store_.scan();
    view.setShowFolders(true);  // the button is off while a scan runs
    EXPECT_FALSE(view.foldersPopover());
    store_.stop();
    store_.waitUntilIdle();
}

TEST_F(ProjectsScreenTest, RowClicksReachTheStoreAndAStoppedRunStaysOnScreen) {
    scanToResults();
    ProjectsView view(store_);
    view.resize(900, 640);
    view.show();
    // The engine chose nothing in this project, yet its box still ticks the one folder in it.
    // Limiting the box to the engine's choice applies where there is such a choice.
    view.toggleNode("p#~/dev/site");
    EXPECT_TRUE(store_.selected().count(home_ + "/dev/site/node_modules"));
    view.toggleNode("a#" + home_ + "/dev/site/node_modules");
    EXPECT_FALSE(store_.selected().count(home_ + "/dev/site/node_modules"));
    ASSERT_TRUE(view.projectList());

    // The site folder was unticked again, so four folders go into the run. One is removed before
    // the stop, which leaves the three counted below.
    runApply({removed("/dev/engine/target")}, true);
    EXPECT_EQ(store_.phase().kind, PKind::done);
    const auto f = PSM::doneFigures(store_);
    ASSERT_TRUE(f.stoppedLine);
    EXPECT_TRUE(f.stoppedLine->endsWith(projKey("projects.stoppedByYou")));
    EXPECT_EQ(f.left.size(), 3);
}

class ProjectsShots : public testing::LookShots, protected ProjectsScreenFixture {
  protected:
    void shoot(QWidget* widget, const QString& name) {
        shootAs(widget, QStringLiteral("projects"), name, 1500);
    }
};

// One view and one store pass through all the phases, so the order matters: each picture starts
// from the state the step before left behind.
TEST_P(ProjectsShots, Phases) {
    ProjectsView view(store_);
    view.resize(900, 640);
    shoot(&view, "intro");

    view.setShowFolders(true);
    ASSERT_TRUE(view.foldersPopover());
    shoot(view.foldersPopover(), "folders-defaults");
    // One folder that exists and one that does not, so the picture shows both kinds of entry.
    store_.addScanFolder(home_ + "/dev");
    store_.addScanFolder(home_ + "/gone");
    shoot(view.foldersPopover(), "folders");
    view.setShowFolders(false);

    // One artifact arrives and the run stays open. The wait below makes sure the picture shows a
    // scan that has already found something.
    engine_.scripted.enqueue(PScript{{{sample()[0]}}, std::nullopt, true});
    store_.scan();
    ASSERT_TRUE(testing::spinUntil([&] { return !store_.artifacts().empty(); }));
    shoot(&view, "scanning");
    store_.stop();
    store_.waitUntilIdle();

    scanToResults();
    // Skipped so that the results picture also shows how a skipped project looks.
    store_.skipProject("~/Nextcloud/notes");
    shoot(&view, "results");
    shootAtWindowSizes(&view, QStringLiteral("projects"), QStringLiteral("results"), 1500);
    view.askToDelete();
    ASSERT_TRUE(view.confirmSheet());
    shoot(view.confirmSheet(), "confirmation");
    // Closed first, because runApply() starts the removal on the store directly and not through
    // the sheet.
    view.cancelConfirm();

    runApply({removed("/dev/engine/target")}, true);
    shoot(&view, "done-stopped");

    // An empty list would be replaced by the sample. A lone progress event gives a scan that ends
    // in results with no artifact.
    scanToResults({E{E::Progress{"projects", 1, std::nullopt, "/x", {}, {}}}});
    shoot(&view, "empty");
}

INSTANTIATE_TEST_SUITE_P(Looks, ProjectsShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
