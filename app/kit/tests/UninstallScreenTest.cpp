// The Uninstall screen: its size summaries and file tree, the removing and results texts, the
// close-app alert and the passing notice after a removal, app icons by path, and pictures of
// every phase in each look.

#include <gtest/gtest.h>
#include <QScrollBar>
#include <QShortcut>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QVariantAnimation>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/features/uninstall/UninstallAppList.h"
#include "app/kit/features/uninstall/UninstallDetails.h"
#include "app/kit/features/uninstall/UninstallPhases.h"
#include "app/kit/features/uninstall/UninstallScreenModel.h"
#include "app/kit/features/uninstall/UninstallView.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/art/IconOrbit.h"
#include "app/ui/art/StepSegments.h"
#include "app/ui/art/TrashDrop.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/data/CountRow.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/motion/AppReveal.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/FittedLine.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using namespace testing::uninstall;
using Store = UninstallStore;
namespace USM = UninstallScreen;

QString tr(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QString sz(qint64 bytes) {
    return ui::SizeText::format(bytes);
}

struct UninstallScreenFixture {
    UninstallScreenFixture() : store(engine, testing::q(tmp.path() / "plans"), clock, &quitter) {}

    void listAndPreview(const std::vector<AppSpec>& apps, std::vector<E> dryRun) {
        std::vector<E> items;
        for (const auto& a : apps)
            items.push_back(appItem(a));
        engine.scripted.enqueue(
            Script{{EngineEventBatch(items.begin(), items.end())}, std::nullopt});
        store.load();
        store.waitUntilIdle();
        engine.scripted.enqueue(
            Script{{EngineEventBatch(dryRun.begin(), dryRun.end())}, std::nullopt});
        store.highlight(QString::fromStdString(apps.front().path));
        store.waitUntilIdle();
    }
    // Lists five apps, all previewed by one dry run, and ticks them.
    void listFive() {
        std::vector<AppSpec> apps;
        std::vector<E> dry;
        for (int i = 0; i < 5; ++i) {
            const std::string path = "/apps/" + std::to_string(i) + ".desktop";
            apps.push_back({path, "App " + std::to_string(i), 1000 * (i + 1)});
            for (E& e : previewOf("s" + std::to_string(i), path))
                dry.push_back(std::move(e));
        }
        listAndPreview(apps, dry);
        for (const auto& a : apps)
            store.toggle(QString::fromStdString(a.path));
    }
    // Removes them; the engine finishes the first `n`, then sends `extra` and its summary.
    void removeListed(int n, bool permanent, std::vector<E> extra = {}, bool cancelled = false) {
        std::vector<E> events;
        for (int i = 0; i < n; ++i)
            events.push_back(sectionEnd("s" + std::to_string(i)));
        for (E& e : extra)
            events.push_back(std::move(e));
        events.push_back(summaryOf(4242, cancelled));
        engine.scripted.enqueue(
            Script{{EngineEventBatch(events.begin(), events.end())}, std::nullopt});
        store.remove(permanent);
        store.waitUntilIdle();
    }
    void removeApps(int n, bool permanent) {
        listFive();
        removeListed(n, permanent);
    }

    base::TempDir tmp;
    PlanLeavingEngine engine;
    FakeClock clock;
    RecordingQuitter quitter;
    Store store;
};

class UninstallScreenTest : public ::testing::Test, protected UninstallScreenFixture {};

// One preview with every case the summaries and the tree tell apart.
std::vector<E> mixedPreview() {
    const std::string home = QDir::homePath().toStdString();
    return {appSection("sa", "/apps/a.desktop"),
            fileItem({"sa", home + "/.config/zz", "zzz", "safe", true, false, false, 7}),
            fileItem({"sa", "/apps/a.desktop", "app", "safe", false, false, false, 500}),
            fileItem({"sa", home + "/.config/a#1", "config", "safe", true, true, false, 20}),
            fileItem({"sa", home + "/.cache/a", "aaa", "safe", true, true, false, 30, false}),
            fileItem({"sa", home + "/.local/share/a", "data", "personal", true, false, true, 40}),
            fileItem({"sa", "/etc/a", "config", "review", false, false, false, 9})};
}

TEST_F(UninstallScreenTest, KindSummariesPutTheAppFirstAndTotalWhatTheyCount) {
    listAndPreview(kThree, mixedPreview());
    const Store::Preview& p = store.previews().at("/apps/a.desktop");
    const USM::FileGroups g = USM::fileGroups(p);
    ASSERT_EQ(g.remove.size(), 4u);
    ASSERT_EQ(g.personal.size(), 1u);
    ASSERT_EQ(g.system.size(), 1u);
    // "aaa" sorts before "app" yet comes after it; the unticked "zzz" still has its row; one
    // file of unknown size makes its kind's size unknown.
    EXPECT_EQ(USM::kindRows(store, g.remove, false),
              (std::vector<USM::KindRow>{{"app", tr("uninstall.kind.app"), sz(500)},
                                         {"aaa", "uninstall.kind.aaa", tr("size.unknown")},
                                         {"config", tr("uninstall.kind.config"), sz(20)},
                                         {"zzz", "uninstall.kind.zzz", sz(0)}}));
    // Personal data kept: dimmed, and totalled whether ticked or not.
    EXPECT_EQ(USM::kindRows(store, g.personal, true),
              (std::vector<USM::KindRow>{{"data", tr("uninstall.kind.data"), sz(40)}}));
    EXPECT_EQ(USM::kindRows(store, g.personal, false),
              (std::vector<USM::KindRow>{{"data", tr("uninstall.kind.data"), sz(0)}}));
}

TEST_F(UninstallScreenTest, TheFileTreeTicksWhatGoesAndHandsBackThePathOfATickedFile) {
    listAndPreview(kThree, mixedPreview());
    const auto nodes =
        USM::treeNodes(store, store.previews().at("/apps/a.desktop"), QDir::homePath());
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].id, "remove");
    EXPECT_EQ(nodes[0].state, ui::CheckState::mixed);
    // A ticked file of unknown size makes the group's size unknown, as its kind row reads.
    EXPECT_EQ(nodes[0].valueText, tr("size.unknown"));
    EXPECT_FALSE(nodes[0].selectable);
    EXPECT_EQ(nodes[1].id, "personal");
    EXPECT_EQ(nodes[1].state, ui::CheckState::off);
    EXPECT_EQ(nodes[1].subtitle, tr("uninstall.personalKept"));
    EXPECT_EQ(nodes[2].id, "system");
    EXPECT_TRUE(nodes[2].dimmed);
    const ui::CheckNode& bundle = (*nodes[0].children)[1];
    EXPECT_EQ(bundle.state, ui::CheckState::on);  // the app itself always goes
    EXPECT_FALSE(bundle.selectable);
    EXPECT_EQ((*nodes[2].children)[0].state, ui::CheckState::off);
    const ui::CheckNode& config = (*nodes[0].children)[2];
    EXPECT_EQ(config.subtitle, QString("~/.config/a#1"));
    EXPECT_EQ(USM::tickedFile(config.id), QDir::homePath() + "/.config/a#1");
    EXPECT_EQ(USM::tickedFile("remove"), std::nullopt);
}

// Show files opens the tree over 0.2 s in the pane as it stands, and Hide files closes it the
// same way; the pane is not built again for either.
TEST_F(UninstallScreenTest, TheFileTreeOpensAndClosesInPlaceOverTime) {
    listAndPreview(kThree, mixedPreview());
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    ui::testing::layoutsDone();
    auto* details = view.findChild<UninstallDetails*>();
    ASSERT_TRUE(details);
    QPointer<AppIconView> header = details->findChild<AppIconView*>();
    ASSERT_TRUE(header);
    auto button = [&](const char* key) -> QAbstractButton* {
        for (auto* b : details->findChildren<QAbstractButton*>())
            if (b->accessibleName() == tr(key) && b->isVisibleTo(&view))
                return b;
        return nullptr;
    };
    ASSERT_TRUE(button("uninstall.showFiles"));
    EXPECT_FALSE(details->fileTreeReveal());
    button("uninstall.showFiles")->click();
    ui::AppReveal* reveal = details->fileTreeReveal();
    ASSERT_TRUE(reveal && details->fileTree());
    EXPECT_LT(reveal->progress(), 1) << "opened at once";
    auto* motion = reveal->findChild<QVariantAnimation*>();
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->duration(), 200);
    EXPECT_EQ(motion->easingCurve(), ui::AppMotion::timingCurve(0.4, 0, 0.2, 1, 0.2).easing);
    ASSERT_TRUE(ui::testing::eventually([&] { return reveal->progress() == 1; }));
    EXPECT_TRUE(header) << "the pane was built again";
    ASSERT_TRUE(button("uninstall.hideFiles"));

    QPointer<ui::AppReveal> closing = reveal;
    button("uninstall.hideFiles")->click();
    EXPECT_FALSE(details->fileTree());
    ASSERT_TRUE(closing);
    EXPECT_GT(closing->progress(), 0) << "closed at once";
    ASSERT_TRUE(ui::testing::eventually([&] { return closing.isNull(); }));
    EXPECT_TRUE(header) << "the pane was built again";
    EXPECT_TRUE(button("uninstall.showFiles"));

    // A still picture shows the tree open at once.
    ui::AppEnvironment::setStaticRendering(&view, true);
    button("uninstall.showFiles")->click();
    ASSERT_TRUE(details->fileTreeReveal());
    EXPECT_EQ(details->fileTreeReveal()->progress(), 1);
    ui::AppEnvironment::setStaticRendering(&view, std::nullopt);
}

// A kept file's row shows its path alone, whatever the engine notes about it: the path line is
// where the tree shows where a file lives. Who else uses it is the row's tooltip.
TEST_F(UninstallScreenTest, AKeptFileShowsItsPathAloneAndWhyInItsTooltip) {
    const std::string home = QDir::homePath().toStdString();
    E shared = fileItem({"sa", home + "/.config/nvim", "config", "review", false, false});
    shared.get<E::Item>()->note = "also used by Neovim (terminal): kept";
    listAndPreview(kThree, {appSection("sa", "/apps/a.desktop"),
                            fileItem({"sa", "/apps/a.desktop", "app", "safe", false, false}),
                            shared, fileItem({"sa", "/etc/a", "config", "review", false, false})});
    const auto nodes =
        USM::treeNodes(store, store.previews().at("/apps/a.desktop"), QDir::homePath());
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(nodes[1].id, "system");
    ASSERT_EQ(nodes[1].children->size(), 2u);
    EXPECT_EQ((*nodes[1].children)[0].subtitle, QString("~/.config/nvim"));
    EXPECT_EQ((*nodes[1].children)[1].subtitle, QString("/etc/a"));
    // The tree as shown: the kept group open, the note on its row and on no other.
    QSet<QString> open{"system"};
    ui::CheckGroupList tree(nodes, ui::Binding<QSet<QString>>::to(open), QString(),
                            ui::CheckListStyle::stacked, {});
    QStringList tips;
    for (int r = 0; r < tree.model()->rowCount(); ++r)
        tips << tree.model()->index(r, 0).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(tips, (QStringList{"", "", "also used by Neovim (terminal): kept", ""}));
}

TEST_F(UninstallScreenTest, TheRemovingLineNamesWhatTheAppTakes) {
    struct Case {
        std::vector<FileSpec> files;
        QString text;
    };
    const std::vector<Case> cases = {
        {{}, tr("uninstall.whatAppOnly") + " · " + sz(500)},
        {{{"sa", "/c", "cache", "safe", true, true, false, 5}},
         tr("uninstall.whatAppCachesOnly") + " · " + sz(505)},
        {{{"sa", "/c", "cache", "safe", true, true, false, 5},
          {"sa", "/x", "config", "safe", true, true, false, 1},
          {"sa", "/y", "state", "safe", true, true, false, 1, false},
          {"sa", "/z", "log", "safe", true, false, false, 1}},  // not taken
         L::format(QStringLiteral("uninstall.whatAppCaches %lld"), qint64(2)) + " · " +
             tr("size.unknown")},
    };
    for (const auto& c : cases) {
        UninstallScreenFixture f;
        std::vector<E> dry{
            appSection("sa", "/apps/a.desktop"),
            fileItem({"sa", "/apps/a.desktop", "app", "safe", false, false, false, 500})};
        for (const auto& file : c.files)
            dry.push_back(fileItem(file));
        f.listAndPreview(kThree, dry);
        EXPECT_EQ(USM::removingLine(f.store, "/apps/a.desktop"), c.text);
        EXPECT_EQ(USM::removingLine(f.store, "/apps/b.desktop"), std::nullopt);
    }
}

TEST_F(UninstallScreenTest, ResultsAreWordedByHowManyAppsWentAndWhere) {
    struct Case {
        int removed;
        bool permanent;
        QString title;
        std::optional<QString> detail;
    };
    const std::vector<Case> cases = {
        {0, false, tr("uninstall.nothingRemoved"), std::nullopt},
        {1, false, L::format(QStringLiteral("uninstall.oneInTrash"), QString("App 0")),
         L::format(QStringLiteral("uninstall.trashLineOne"), sz(4242))},
        {2, false, tr("uninstall.bothInTrash"),
         L::format(QStringLiteral("uninstall.trashLine"), sz(4242))},
        {5, false, L::format(QStringLiteral("uninstall.allInTrash %lld"), qint64(5)),
         L::format(QStringLiteral("uninstall.trashLine"), sz(4242))},
        {1, true, L::format(QStringLiteral("uninstall.oneDeleted"), QString("App 0")),
         L::format(QStringLiteral("uninstall.deletedLine"), sz(4242))},
        {2, true, tr("uninstall.bothDeleted"),
         L::format(QStringLiteral("uninstall.deletedLine"), sz(4242))},
    };
    for (const auto& c : cases) {
        UninstallScreenFixture f;
        f.removeApps(c.removed, c.permanent);
        EXPECT_EQ(USM::doneTitle(f.store), c.title) << c.removed;
        EXPECT_EQ(USM::doneDetail(f.store), c.detail) << c.removed;
    }
    EXPECT_EQ(USM::failureTitle("list"), tr("uninstall.listFailed"));
    EXPECT_EQ(USM::failureTitle("expired"), tr("smart.expired"));
    EXPECT_EQ(USM::failureDetail("whatever"), tr("uninstall.removeFailedDetail"));
}

TEST_F(UninstallScreenTest, LeftOverPathsAreLabelledByAppNameOrShortHomePath) {
    listAndPreview(kThree, previewOf("sa", "/apps/a.desktop"));
    const QString home = "/home/ada";
    EXPECT_EQ(USM::leftLabel(store, "/apps/b.desktop", home), "Beta");
    EXPECT_EQ(USM::leftLabel(store, "/home/ada/.config/x", home), "~/.config/x");
    EXPECT_EQ(USM::leftLabel(store, "/home/ada", home), "~");
    EXPECT_EQ(USM::leftLabel(store, "/opt/x", home), "/opt/x");
}

// The results list the apps a stopped removal never reached first, then what it skipped; an
// app the engine also reports as skipped and not reached is told once.
TEST_F(UninstallScreenTest, WhatWasLeftNamesEachUnreachedAppOnce) {
    listFive();
    removeListed(
        1, false,
        {skippedOf("/apps/1.desktop", "not_reached"), skippedOf("/opt/lock", "busy:App 0")}, true);
    QStringList shown;
    for (const SkippedEntry& e : USM::leftEntries(store))
        shown << e.reason + ":" + USM::leftLabel(store, e.path, "/home/ada");
    EXPECT_EQ(shown, (QStringList{"not_reached:App 1", "not_reached:App 2", "not_reached:App 3",
                                  "not_reached:App 4", "in_use:/opt/lock"}));
}

TEST_F(UninstallScreenTest, TheBarAndConfirmationFollowTheTicks) {
    listAndPreview(kThree, previewOf("sa", "/apps/a.desktop"));
    EXPECT_EQ(USM::bottomBar(store).kind, USM::BottomBar::none);
    store.toggle("/apps/a.desktop");
    const USM::BottomBar bar = USM::bottomBar(store);
    EXPECT_EQ(bar.kind, USM::BottomBar::selection);
    EXPECT_EQ(bar.label, L::format(QStringLiteral("uninstall.apps %lld"), qint64(1)));
    EXPECT_EQ(bar.detail, sz(520));
    const auto trash = USM::confirmContent(store, false);
    const auto forGood = USM::confirmContent(store, true);
    EXPECT_EQ(trash.items, QStringList{"Alpha"});
    EXPECT_EQ(trash.title, tr("uninstall.confirmTrashTitle"));
    EXPECT_EQ(forGood.title, tr("uninstall.confirmPermanentTitle"));
    EXPECT_EQ(forGood.confirmTitle, L::format(QStringLiteral("uninstall.deleteSize"), sz(520)));
}

// A package goes through its manager and no Trash brings it back: the button, the confirmation,
// the removing line and the results say so, app by app; only apps that all go to the Trash (or
// all for good) read "Move to Trash" (or "Delete").
TEST_F(UninstallScreenTest, EachWayOfRemovalIsSaidAsItWillHappen) {
    const std::vector<AppSpec> apps = {
        {"/apps/a.desktop", "Alpha", 1000},
        {"/apps/g.desktop", "galculator", 1'500'000, true, {}, std::string("deb")},
        {"/apps/f.desktop", "Paint", 2000, true, {}, std::string("flatpak")}};
    std::vector<E> dry;
    for (const auto& [section, path] :
         {std::pair{"sa", "/apps/a.desktop"}, {"sg", "/apps/g.desktop"}, {"sf", "/apps/f.desktop"}})
        for (E& e : previewOf(section, path))
            dry.push_back(std::move(e));
    struct Case {
        QStringList ticked;
        bool permanent;
        const char* button;
        const char* title;
        QStringList sentences;
        QStringList items;
    };
    const QString aptLine = L::format(QStringLiteral("uninstall.removedWith"), "galculator", "apt");
    const QString flatLine = L::format(QStringLiteral("uninstall.removedWith"), "Paint", "flatpak");
    const std::vector<Case> cases = {
        {{"/apps/a.desktop"},
         false,
         "uninstall.moveSize",
         "uninstall.confirmTrashTitle",
         {tr("uninstall.confirmTrashMessage")},
         {"Alpha"}},
        {{"/apps/a.desktop"},
         true,
         "uninstall.deleteSize",
         "uninstall.confirmPermanentTitle",
         {tr("uninstall.confirmPermanentMessage")},
         {"Alpha"}},
        {{"/apps/g.desktop"},
         false,
         "uninstall.uninstallSize",
         "uninstall.confirmUninstallTitle",
         {tr("uninstall.confirmApt"), tr("uninstall.confirmFilesTrash")},
         {aptLine}},
        {{"/apps/a.desktop", "/apps/f.desktop"},
         true,
         "uninstall.uninstallSize",
         "uninstall.confirmUninstallTitle",
         {tr("uninstall.confirmFlatpak"), tr("uninstall.confirmRestPermanent")},
         {"Alpha", flatLine}},
    };
    for (const Case& c : cases) {
        UninstallScreenFixture f;
        f.listAndPreview(apps, dry);
        for (const QString& path : c.ticked)
            f.store.toggle(path);
        SCOPED_TRACE(c.button);
        const QString size = sz(f.store.selectedBytes());
        const auto content = USM::confirmContent(f.store, c.permanent);
        EXPECT_EQ(USM::removeTitle(f.store, c.permanent),
                  L::format(QString::fromLatin1(c.button), size));
        EXPECT_EQ(content.confirmTitle, USM::removeTitle(f.store, c.permanent));
        EXPECT_EQ(content.title, tr(c.title));
        EXPECT_EQ(content.message, c.sentences.join(' '));
        EXPECT_EQ(content.items, c.items);
    }

    // The results of a package's removal do not send the user to the Trash for it.
    UninstallScreenFixture f;
    f.listAndPreview(apps, dry);
    f.store.toggle("/apps/g.desktop");
    f.engine.scripted.enqueue(Script{{{progressOf("sg", 0, "galculator")}},
                                     std::nullopt,
                                     /*staysOpen=*/true});
    f.store.remove(false);
    ASSERT_TRUE(testing::spinUntil([&] { return f.store.currentApp().has_value(); }, 20000));
    EXPECT_EQ(USM::removingStatus(f.store),
              L::format(QStringLiteral("uninstall.removingWith"), "galculator", "apt"));
    f.engine.scripted.finishOpenRuns();
    f.store.waitUntilIdle();
}

// A removal that took no app says which it skipped, with no check mark of a job well done.
TEST_F(UninstallScreenTest, ARemovalThatSkippedEveryAppSaysSo) {
    listAndPreview(kThree, previewOf("sa", "/apps/a.desktop"));
    store.toggle("/apps/a.desktop");
    UninstallView view(store);
    view.resize(900, 640);
    view.show();
    engine.scripted.enqueue(
        Script{{{skippedOf("/apps/a.desktop", "busy:Alpha"), summaryOf(0)}}, std::nullopt});
    store.remove(false);
    store.waitUntilIdle();
    QCoreApplication::processEvents();
    ASSERT_EQ(store.phase(), Store::Phase::of(Store::Phase::done));
    EXPECT_TRUE(USM::removedNothing(store));
    EXPECT_EQ(USM::doneTitle(store), L::format(QStringLiteral("uninstall.oneSkipped"), "Alpha"));
    EXPECT_EQ(USM::doneDetail(store), tr("uninstall.nothingRemoved"));
    auto* done = view.findChild<ui::DoneSummary*>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->badge(), nullptr);
    EXPECT_TRUE(view.findChildren<ui::CheckBadge*>().isEmpty());
}

// An unknown size reads as unknown wherever it is summed, never as 0 KB.
TEST_F(UninstallScreenTest, AnUnknownSizeIsUnknownEverywhere) {
    listAndPreview(
        {{"/apps/a.desktop", "Alpha", std::nullopt, false}},
        {appSection("sa", "/apps/a.desktop"),
         fileItem({"sa", "/apps/a.desktop", "app", "safe", false, false, false, 0, false}),
         fileItem({"sa", "/home/u/.config/a", "config", "safe", true, true, false, 0, false})});
    store.toggle("/apps/a.desktop");
    const QString unknown = tr("size.unknown");
    EXPECT_EQ(USM::removingLine(store, "/apps/a.desktop"),
              L::format(QStringLiteral("uninstall.whatApp %lld"), qint64(1)) + " · " + unknown);
    EXPECT_EQ(USM::bottomBar(store).detail, unknown);
    EXPECT_EQ(USM::removeTitle(store, false),
              L::format(QStringLiteral("uninstall.moveSize"), unknown));
    const auto& preview = store.previews().at("/apps/a.desktop");
    for (const auto& row : USM::kindRows(store, USM::fileGroups(preview).remove, false))
        EXPECT_EQ(row.sizeText, unknown) << row.kind.toStdString();
    for (const auto& group : USM::treeNodes(store, preview, "/home/u"))
        EXPECT_EQ(group.valueText, unknown) << group.id.toStdString();
}

QStringList uninstallLabelTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root))
            texts << l->text();
    return texts;
}

TEST_F(UninstallScreenTest, AStoppedRemovalStaysOnItsResultsAndACleanOnePassesAsANotice) {
    // Stopped: the results stay with the stop told and the apps not reached listed.
    {
        UninstallScreenFixture f;
        f.listFive();
        UninstallView view(f.store);
        view.resize(900, 640);
        view.show();
        f.removeListed(1, false, {skippedOf("/apps/1.desktop", "not_reached")}, true);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.store.phase(), Store::Phase::of(Store::Phase::done));
        EXPECT_EQ(view.doneNotice()->notice(), std::nullopt);
        const QString all = uninstallLabelTexts(&view).join('\n');
        // Nothing in the app stops a removal: the stop is told as the engine's.
        EXPECT_TRUE(all.contains(tr("stopped.why.engine"))) << all.toStdString();
        EXPECT_FALSE(all.contains("The removal was stopped before it finished."))
            << all.toStdString();
        // The notice comes first, then what was left in place, and the shelf of what was
        // removed last: in a short window the shelf would push the rest out of sight.
        ui::testing::layoutsDone();
        auto* notice = view.findChild<ui::NoticeBox*>();
        auto* left = view.findChild<SkippedCard*>();
        ASSERT_TRUE(notice && left && view.removedShelf());
        EXPECT_LT(notice->mapTo(&view, QPoint(0, 0)).y(), left->mapTo(&view, QPoint(0, 0)).y());
        EXPECT_LT(left->mapTo(&view, QPoint(0, 0)).y(),
                  view.removedShelf()->mapTo(&view, QPoint(0, 0)).y());
    }
    // Clean: the notice shows the headline and size, and the list is read again at once.
    listFive();
    UninstallView view(store);
    view.resize(900, 640);
    view.show();
    removeListed(2, false);
    EXPECT_EQ(view.doneNotice()->notice(),
              tr("uninstall.bothInTrash") + QStringLiteral(" · ") + sz(4242));
    EXPECT_EQ(engine.scripted.calls.back().arguments, QStringList{"--list"});
    EXPECT_EQ(store.phase(), Store::Phase::of(Store::Phase::list));
    // It floats over the list that was built after it went up.
    QWidget* top = nullptr;
    for (QObject* child : view.children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible())
            top = w;
    ASSERT_TRUE(view.doneNotice()->box());
    EXPECT_EQ(top, view.doneNotice()->box());
}

// Ctrl+R reads the list again only while the list is shown: never over a removal's results.
TEST_F(UninstallScreenTest, CtrlRReloadsOnlyInTheListPhase) {
    listFive();
    UninstallView view(store);
    view.resize(900, 640);
    view.show();
    QShortcut* reload = nullptr;
    for (QShortcut* key : view.findChildren<QShortcut*>())
        if (key->key() == QKeySequence(QStringLiteral("Ctrl+R")))
            reload = key;
    ASSERT_NE(reload, nullptr);
    removeListed(1, false, {skippedOf("/apps/1.desktop", "not_reached")}, true);
    ASSERT_EQ(store.phase(), Store::Phase::of(Store::Phase::done));
    const std::size_t before = engine.scripted.calls.size();
    emit reload->activated();
    store.waitUntilIdle();
    EXPECT_EQ(engine.scripted.calls.size(), before) << "no reload over the results";
    EXPECT_EQ(store.phase(), Store::Phase::of(Store::Phase::done));
}

// The list, the details and the native controls draw in the app's typeface like every other
// screen, and the title stands above the body text.
TEST_F(UninstallScreenTest, EveryTextIsInTheAppsTypeface) {
    ASSERT_NE(ui::AppFont::uiFamily(), QFontInfo(QApplication::font()).family())
        << "the app's typeface is the platform's default here: nothing to tell apart";
    listAndPreview(kThree, mixedPreview());
    store.setShowFiles(true);
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    QApplication::processEvents();
    int texts = 0;
    for (QWidget* w : view.findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        const auto* label = qobject_cast<QLabel*>(w);
        const auto* button = qobject_cast<QAbstractButton*>(w);
        const bool hasText = (label && !label->text().isEmpty()) ||
                             (button && !button->text().isEmpty()) ||
                             qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w);
        if (!hasText)
            continue;
        ++texts;
        EXPECT_EQ(QFontInfo(w->font()).family().toStdString(),
                  ui::AppFont::uiFamily().toStdString())
            << w->metaObject()->className() << " " << w->accessibleName().toStdString();
    }
    EXPECT_GT(texts, 10);
    const auto titles = view.findChildren<QLabel*>();
    const auto title = std::find_if(titles.begin(), titles.end(),
                                    [](QLabel* l) { return l->text() == tr("nav.uninstall"); });
    ASSERT_NE(title, titles.end());
    EXPECT_GT(QFontInfo((*title)->font()).pixelSize(),
              QFontInfo(ui::AppFont::body()).pixelSize() * 3 / 2);
}

TEST_F(UninstallScreenTest, ClosingTheQuitAlertAnswersSkipOnceAndItsButtonAnswersQuit) {
    for (const bool pressQuit : {false, true}) {
        UninstallScreenFixture f;
        f.listAndPreview(kThree, previewOf("sa", "/apps/a.desktop"));
        f.store.toggle("/apps/a.desktop");
        UninstallView view(f.store);
        view.show();
        f.engine.scripted.enqueue(
            Script{{{needOf("close_app", "sa", "Alpha")}}, std::nullopt, true});
        f.store.remove(false);
        ASSERT_TRUE(testing::spinUntil([&] { return view.closeAlert() != nullptr; }, 120000));
        QMessageBox* alert = view.closeAlert();
        EXPECT_EQ(alert->text(),
                  L::format(QStringLiteral("uninstall.quitTitle"), QString("Alpha")));
        if (pressQuit) {
            for (QAbstractButton* b : alert->buttons())
                if (b->text() == tr("uninstall.quit"))
                    b->click();
        } else {
            alert->reject();  // Escape or the window's close button
        }
        const auto replies = f.engine.scripted.calls.back().replies;
        ASSERT_TRUE(testing::spinUntil([&] { return !replies->sent().isEmpty(); }, 120000));
        QCoreApplication::processEvents();
        EXPECT_EQ(replies->sent(), QStringList{pressQuit ? "sa=retry" : "sa=skip"});
        EXPECT_EQ(f.quitter.asked.size(), pressQuit ? 1 : 0);
        f.engine.scripted.finishOpenRuns();
        f.store.waitUntilIdle();
    }
}

// The pictures keep their motion while the engine reports: the orbit takes the icons of the
// apps listed so far, the bin keeps throwing one app until the removal moves to the next.
TEST_F(UninstallScreenTest, ThePicturesFollowTheRunsWithoutStartingOver) {
    {
        UninstallView view(store);
        view.resize(1000, 680);
        QPointer<ui::IconOrbit> orbit = view.loadingOrbit();
        ASSERT_TRUE(orbit);
        engine.scripted.enqueue(
            Script{{{appItem(kThree[0]), appItem(kThree[1])}}, std::nullopt, true});
        view.show();  // an idle store lists its apps when the screen shows
        ASSERT_TRUE(testing::spinUntil([&] { return store.listedPaths().size() == 2; }, 120000));
        ASSERT_EQ(view.loadingOrbit(), orbit.data()) << "the orbit started over";
        EXPECT_EQ(orbit->iconCount(), 2);
        EXPECT_TRUE(orbit->isLive());
        EXPECT_EQ(orbit->accessibleName(), "2 " + tr("uninstall.appsWord"));
        engine.scripted.finishOpenRuns();
        store.waitUntilIdle();
        EXPECT_EQ(view.loadingOrbit(), nullptr) << "the list takes its place";
    }

    UninstallScreenFixture f;
    f.listFive();
    UninstallView view(f.store);
    view.resize(1000, 680);
    view.show();
    f.engine.scripted.enqueue(Script{{{progressOf("s0", 0, "App 0")}}, std::nullopt, true});
    f.store.remove(false);
    ASSERT_TRUE(testing::spinUntil(
        [&] { return f.store.currentPath() == QString("/apps/0.desktop"); }, 5000));
    QPointer<ui::TrashDrop> first = view.removingDrop();
    QPointer<ui::StepSegments> steps = view.removingSteps();
    ASSERT_TRUE(first && steps);
    EXPECT_TRUE(first->isLive());
    EXPECT_EQ(USM::stepFill(f.store), (USM::StepFill{5, 0, 0.5}));

    f.engine.scripted.deliverToOpenRuns({progressOf("s0", 3, "App 0")});
    ASSERT_TRUE(testing::spinUntil([&] { return f.store.progress() > 0; }, 120000));
    EXPECT_EQ(view.removingDrop(), first.data()) << "the bin started over";

    f.engine.scripted.deliverToOpenRuns({sectionEnd("s0"), progressOf("s1", 0, "App 1")});
    ASSERT_TRUE(testing::spinUntil(
        [&] { return f.store.currentPath() == QString("/apps/1.desktop"); }, 5000));
    EXPECT_NE(view.removingDrop(), first.data());
    EXPECT_TRUE(view.removingDrop()->isLive());
    EXPECT_EQ(view.removingSteps(), steps.data());
    EXPECT_EQ(USM::stepFill(f.store), (USM::StepFill{5, 1, 0.5}));

    f.engine.scripted.deliverToOpenRuns({summaryOf(4242, true)});
    f.engine.scripted.finishOpenRuns();
    f.store.waitUntilIdle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.removedShelf());
    EXPECT_EQ(view.removedShelf()->shown(), (ui::GlassShelf::Split{1, 0}));
}

// The removing view moves with the removal: the preparing dots fade out while the room they took
// closes, and each app's status line cross-fades with the one before; a long one shrinks before
// it is cut.
TEST_F(UninstallScreenTest, TheRemovingViewMovesWithItsSteps) {
    std::vector<E> dry;
    for (int i = 0; i < 5; ++i)
        for (E& e : previewOf("s" + std::to_string(i), "/apps/" + std::to_string(i) + ".desktop"))
            dry.push_back(std::move(e));
    listFive();
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    clock.advance(900);  // the dry run is made again while preparing
    engine.scripted.enqueue(Script{{EngineEventBatch(dry.begin(), dry.end())}, std::nullopt, true});
    store.remove(false);
    ASSERT_TRUE(testing::spinUntil(
        [&] { return store.phase() == Store::Phase::of(Store::Phase::preparing); }, 5000));
    QCoreApplication::processEvents();
    auto* removing = view.findChild<UninstallRemoving*>();
    ASSERT_TRUE(removing);
    EXPECT_EQ(removing->dotsProgress(), 1);

    engine.scripted.enqueue(Script{{{progressOf("s0", 0, "App 0")}}, std::nullopt, true});
    engine.scripted.finishOpenRuns();
    ASSERT_TRUE(testing::spinUntil(
        [&] { return store.currentPath() == QString("/apps/0.desktop"); }, 120000));
    ASSERT_EQ(view.findChild<UninstallRemoving*>(), removing) << "the view started over";
    EXPECT_EQ(removing->dotsMotion()->state(), QAbstractAnimation::Running) << "gone at once";
    EXPECT_EQ(removing->dotsMotion()->endValue().toReal(), 0);
    ASSERT_TRUE(ui::testing::eventually([&] { return removing->dotsProgress() == 0; }));
    EXPECT_EQ(UninstallRemoving::dotsFrameAt(0.5), (UninstallRemoving::DotsFrame{20, 0.5}));

    ui::FittedLine* status = removing->statusLine();
    const QString first = status->text();
    ASSERT_TRUE(ui::testing::eventually([&] { return !status->fadingFrom(); }));
    engine.scripted.deliverToOpenRuns({sectionEnd("s0"), progressOf("s1", 0, "App 1")});
    ASSERT_TRUE(testing::spinUntil(
        [&] { return store.currentPath() == QString("/apps/1.desktop"); }, 120000));
    EXPECT_NE(status->text(), first);
    EXPECT_EQ(status->fadingFrom(), first) << "the new name did not cross-fade";
    EXPECT_LT(status->fadeProgress(), 1);
    ASSERT_TRUE(ui::testing::eventually([&] { return !status->fadingFrom(); }));

    // Too long for its width it shrinks, down to half its size.
    const qreal natural = status->sizeHint().width();
    status->resize(int(natural * 0.75), status->height());
    EXPECT_NEAR(status->scale(), 0.75, 0.02);
    status->resize(int(natural * 0.3), status->height());
    EXPECT_EQ(status->scale(), 0.5);
    engine.scripted.deliverToOpenRuns({summaryOf(4242, false)});
    engine.scripted.finishOpenRuns();
    store.waitUntilIdle();
}

// ---- the list, the details and the frame ---------------------------------------------------

// Each row says what the list knows of its app: the size or a dash, where it came from unless
// it is the user's own, a lock and the reason on a protected app, the running chip only once a
// dry run saw the app running; a protected app has no box a screen reader could tick.
TEST_F(UninstallScreenTest, EachRowShowsWhatTheListKnowsOfItsApp) {
    std::vector<AppSpec> apps = kThree;
    apps.push_back({"/apps/f.desktop", "Flat", 10, true, {}, "flatpak"});
    apps.push_back({"/apps/n.desktop", "Noted", 10, true, {}, {}, true});
    std::vector<E> dry{appSection("sa", "/apps/a.desktop", "app", true),
                       fileItem({"sa", "/apps/a.desktop", "app", "safe", false, false})};
    listAndPreview(apps, dry);
    store.apps();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto look = [&](const char* path) { return USM::rowLook(store, *store.app(path), now); };
    EXPECT_EQ(look("/apps/c.desktop").valueText, QString("—"));
    EXPECT_EQ(look("/apps/a.desktop").caption, std::nullopt);
    EXPECT_EQ(look("/apps/f.desktop").caption, tr("uninstall.source.flatpak"));
    EXPECT_EQ(look("/apps/a.desktop").chips.size(), 1u);
    EXPECT_EQ(look("/apps/a.desktop").chips[0].text, tr("uninstall.running"));
    EXPECT_TRUE(look("/apps/b.desktop").chips.empty()) << "not previewed: not known to run";
    EXPECT_TRUE(look("/apps/a.desktop").highlighted);
    const auto locked = look("/apps/p.desktop");
    EXPECT_FALSE(locked.enabled);
    ASSERT_EQ(locked.chips.size(), 1u);
    EXPECT_EQ(locked.chips[0].systemImage, QString("lock.fill"));
    EXPECT_EQ(USM::rowHelp(*store.app("/apps/p.desktop")), tr("uninstall.protectedHelp"));
    EXPECT_EQ(USM::rowHelp(*store.app("/apps/a.desktop")), std::nullopt);

    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    ASSERT_TRUE(view.appList());
    UninstallAppModel& model = view.appList()->appModel();
    const int shell = *model.rowOf("/apps/p.desktop");
    const int alpha = *model.rowOf("/apps/a.desktop");
    EXPECT_FALSE(model.flags(model.index(shell)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.flags(model.index(alpha)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(model.data(model.index(shell), Qt::ToolTipRole).toString(),
              tr("uninstall.protectedHelp"));
    EXPECT_FALSE(model.setData(model.index(shell), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.setData(model.index(alpha), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(store.checked(), std::set<QString>{"/apps/a.desktop"});
    EXPECT_EQ(model.data(model.index(alpha), Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

// An app's name from its launcher is drawn with its direction controls and line breaks shown:
// the details' heading reads "evil\u202Egnp.exe", never "evilexe.png"; a screen reader gets it as
// it is.
TEST_F(UninstallScreenTest, TheDetailsShowTheHiddenMarksOfAName) {
    const QString name = QStringLiteral("evil\u202Egnp.exe\nnext");
    listAndPreview({{"/apps/a.desktop", name.toStdString(), 1000}},
                   previewOf("sa", "/apps/a.desktop"));
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    ASSERT_TRUE(view.details());
    const auto labels = view.details()->findChildren<QLabel*>();
    const auto heading = std::find_if(labels.begin(), labels.end(),
                                      [&](QLabel* l) { return l->accessibleName() == name; });
    ASSERT_NE(heading, labels.end());
    EXPECT_EQ((*heading)->text(), QString("evil\\u202Egnp.exe\\nnext"));
}

// By the keyboard alone: Tab into the list highlights its first app, the arrows move the
// highlight, Ctrl+Space ticks it (never a protected one), Space opens and closes its preview
// and does nothing without a highlight, and Return goes on to the window's default button.
TEST_F(UninstallScreenTest, TheListIsDrivenByKeys) {
    std::vector<E> items;
    for (const auto& a : kThree)
        items.push_back(appItem(a));
    engine.scripted.enqueue(Script{{EngineEventBatch(items.begin(), items.end())}, std::nullopt});
    store.load();
    store.waitUntilIdle();
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    UninstallAppList* list = view.appList();
    ASSERT_TRUE(list);
    auto send = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(list, &press);
        return press.isAccepted();
    };
    EXPECT_FALSE(send(Qt::Key_Space)) << "nothing highlighted: Space goes on";
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(list, &in);
    // Sorted by size: Gamma's size is unknown and comes last.
    EXPECT_EQ(store.highlighted(), QString("/apps/b.desktop"));
    send(Qt::Key_Down);
    EXPECT_EQ(store.highlighted(), QString("/apps/a.desktop"));
    EXPECT_TRUE(send(Qt::Key_Space, Qt::ControlModifier));
    EXPECT_EQ(store.checked(), std::set<QString>{"/apps/a.desktop"});
    send(Qt::Key_Down);
    EXPECT_EQ(store.highlighted(), QString("/apps/p.desktop"));
    EXPECT_FALSE(send(Qt::Key_Space, Qt::ControlModifier)) << "a protected app is not ticked";
    EXPECT_EQ(store.checked(), std::set<QString>{"/apps/a.desktop"});
    send(Qt::Key_Up);
    EXPECT_EQ(store.highlighted(), QString("/apps/a.desktop"));
    EXPECT_EQ(list->currentIndex().row(), *list->appModel().rowOf("/apps/a.desktop"));
    EXPECT_TRUE(send(Qt::Key_Space));
    EXPECT_TRUE(QuickLook::shared().isShowing());
    EXPECT_EQ(QuickLook::shared().shownPath(), QString("/apps/a.desktop"));
    send(Qt::Key_Space);
    EXPECT_FALSE(QuickLook::shared().isShowing());
    EXPECT_FALSE(send(Qt::Key_Return)) << "Return belongs to the bar's button";
    store.waitUntilIdle();
}

// The list gives way to the details at the narrow width: 675 points offered make the details
// 260 wide with 12 between, 676 make them 340 with 16; a window narrowed from wide gets there.
TEST_F(UninstallScreenTest, TheDetailsNarrowBelowTheCompactWidth) {
    listAndPreview(kThree, previewOf("sa", "/apps/a.desktop"));
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    ASSERT_TRUE(view.details());
    auto row = [&] { return static_cast<QBoxLayout*>(view.details()->parentWidget()->layout()); };
    struct Case {
        int offered, details, spacing;
    };
    for (const Case& c : {Case{676, 340, 16}, Case{675, 260, 12}, Case{800, 340, 16}}) {
        view.resize(c.offered + 64, 680);
        QCoreApplication::processEvents();
        ASSERT_EQ(view.width(), c.offered + 64) << "the screen would not narrow";
        EXPECT_EQ(view.details()->width(), c.details) << c.offered;
        EXPECT_EQ(row()->spacing(), c.spacing) << c.offered;
        EXPECT_GE(view.appList()->width(), 260) << c.offered;
    }
}

// With no apps at all the empty state shows under a header that keeps its controls; a search
// that matches nothing keeps the chips and says so in the list.
TEST_F(UninstallScreenTest, AnEmptyListAndASearchThatFindsNothing) {
    engine.scripted.enqueue(Script{{}, std::nullopt});
    store.load();
    store.waitUntilIdle();
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(uninstallLabelTexts(&view).contains(tr("uninstall.empty")));
    EXPECT_TRUE(view.searchField());
    EXPECT_FALSE(view.appList());

    listFive();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.appList());
    UninstallListPanel* panel = qobject_cast<UninstallListPanel*>(
        view.appList()->parentWidget()->parentWidget()->parentWidget());
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->noMatch()->isVisibleTo(&view));
    store.setSearch("nothing like it");
    EXPECT_TRUE(panel->noMatch()->isVisibleTo(&view));
    EXPECT_EQ(view.appList()->appModel().rowCount({}), 0);
    ASSERT_TRUE(panel->chips());
    EXPECT_EQ(panel->chips()->options().size(), 3u);
}

// A picture of the screen (static rendering) shows the sort as plain text and the bar without
// its menu; the live screen has both.
TEST_F(UninstallScreenTest, StillPicturesShowTheSortAsTextAndNoMenu) {
    listFive();
    UninstallView view(store);
    view.resize(1000, 680);
    view.show();
    auto counts = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return std::make_pair(view.findChildren<ui::GlassPillMenu*>().size(),
                              view.findChildren<ui::ActionBarMenu*>().size());
    };
    EXPECT_EQ(counts(), std::make_pair(qsizetype(1), qsizetype(1)));
    ui::AppEnvironment::setStaticRendering(&view, true);
    EXPECT_EQ(counts(), std::make_pair(qsizetype(0), qsizetype(0)));
    EXPECT_TRUE(uninstallLabelTexts(&view).contains(tr("uninstall.sort.size")));
    ui::AppEnvironment::setStaticRendering(&view, std::nullopt);
    EXPECT_EQ(counts(), std::make_pair(qsizetype(1), qsizetype(1)));
}

// The header gives the search its ideal 220 points while there is room and no less than 140 when
// narrow; the sort menu shows its label beside the current sort.
TEST_F(UninstallScreenTest, TheHeaderSizesTheSearchAndLabelsTheSort) {
    listFive();
    UninstallView view(store);
    for (const auto& [width, least, most] : {std::tuple{1000, 220, 220}, {560, 140, 220}}) {
        view.resize(width, 680);
        view.show();
        ui::testing::layoutsDone();
        ASSERT_TRUE(view.searchField());
        EXPECT_GE(view.searchField()->width(), least) << width;
        EXPECT_LE(view.searchField()->width(), most) << width;
    }
    view.resize(1000, 680);
    ui::testing::layoutsDone();
    auto menus = view.findChildren<ui::GlassPillMenu*>();
    ASSERT_EQ(menus.size(), 1);
    ui::AppLabel* label = nullptr;
    for (auto* l : view.findChildren<ui::AppLabel*>())
        if (l->text() == tr("uninstall.sortLabel") && l->isVisibleTo(&view))
            label = l;
    ASSERT_TRUE(label);
    const QRect labelAt(label->mapTo(&view, QPoint(0, 0)), label->size());
    const QRect menuAt(menus[0]->mapTo(&view, QPoint(0, 0)), menus[0]->size());
    EXPECT_LE(labelAt.right(), menuAt.left());
    EXPECT_GT(labelAt.right(), menuAt.left() - 16);
    EXPECT_NEAR(labelAt.center().y(), menuAt.center().y(), 2);
}

// An app's desktop entry dropped on the screen ticks it, whatever the letter case of its
// extension; a folder does nothing; while the list is being read a drop is refused.
TEST_F(UninstallScreenTest, ADroppedEntryTicksItsApp) {
    std::vector<AppSpec> apps = kThree;
    apps.push_back({"/apps/Caps.DESKTOP", "Caps", 10});
    std::vector<E> items;
    for (const auto& a : apps)
        items.push_back(appItem(a));
    engine.scripted.enqueue(Script{{EngineEventBatch(items.begin(), items.end())}, std::nullopt});
    store.load();
    store.waitUntilIdle();
    UninstallView view(store);
    view.show();
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        // A drop reaches the widget that took the drag when it entered.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
        QCoreApplication::processEvents();
        return event.isAccepted();
    };
    engine.scripted.enqueue(Script{{previewOf("sc", "/apps/Caps.DESKTOP")}, std::nullopt});
    EXPECT_TRUE(drop({QUrl::fromLocalFile("/apps/Caps.DESKTOP"), QUrl::fromLocalFile("/apps")}));
    store.waitUntilIdle();
    EXPECT_EQ(store.checked(), std::set<QString>{"/apps/Caps.DESKTOP"});
    engine.scripted.enqueue(Script{{}, std::nullopt, true});
    store.load();
    EXPECT_FALSE(drop({QUrl::fromLocalFile("/apps/a.desktop")}));
    engine.scripted.finishOpenRuns();
    store.waitUntilIdle();
    EXPECT_EQ(store.checked().count("/apps/a.desktop"), 0u);
}

TEST(UninstallAppIcons, AnExistingAppIsReadOnceAndAMissingOneEachTime) {
    base::TempDir tmp;
    int reads = 0;
    AppIconView::setReader([&](const QString&) {
        ++reads;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    });
    const QString entry = testing::q(tmp.path() / "a.desktop");
    EXPECT_FALSE(AppIconView::image(entry).isNull());
    AppIconView::image(entry);
    EXPECT_EQ(reads, 2);  // missing: asked again, not kept
    EXPECT_EQ(AppIconView::cachedCount(), 0u);
    std::ofstream(entry.toStdString()) << "[Desktop Entry]\nIcon=x\n";
    AppIconView::image(entry);
    AppIconView::image(entry);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(AppIconView::cachedCount(), 1u);
    AppIconView::setReader({});
    // The real reader gives the generic icon for an entry whose icon is nowhere.
    EXPECT_FALSE(AppIconView::readIcon(testing::q(tmp.path() / "none.desktop")).isNull());
}

// ---- pictures ----------------------------------------------------------------------------------

class UninstallShots : public testing::LookShots, protected UninstallScreenFixture {
  protected:
    void shoot(QWidget* widget, const QString& name) {
        shootAs(widget, QStringLiteral("uninstall"), name, 300);
    }
};

TEST_P(UninstallShots, Phases) {
    UninstallView view(store);
    view.resize(1000, 680);
    engine.scripted.enqueue(Script{{{appItem(kThree[0]), appItem(kThree[1])}}, std::nullopt, true});
    store.load();
    ASSERT_TRUE(testing::spinUntil([&] { return store.listedPaths().size() == 2; }, 120000));
    shoot(&view, "loading");
    engine.scripted.finishOpenRuns();
    store.waitUntilIdle();
    listAndPreview(kThree, mixedPreview());
    store.toggle("/apps/a.desktop");
    store.setShowFiles(true);
    shoot(&view, "list");
    shootAtWindowSizes(&view, QStringLiteral("uninstall"), QStringLiteral("list"), 300);
    view.askToRemove(false);
    ASSERT_TRUE(view.confirmSheet());
    shoot(view.confirmSheet(), "confirmation");
    view.confirmSheet()->close();
    engine.scripted.enqueue(Script{{{progressOf("sa", 0, "Alpha")}}, std::nullopt, true});
    store.remove(false);
    ASSERT_TRUE(testing::spinUntil([&] { return store.currentPath().has_value(); }, 120000));
    // The bin's throw at rest, so the picture shows the app's icon whatever the clock says.
    ui::AppEnvironment::setStaticRendering(&view, true);
    shoot(&view, "removing");
    ui::AppEnvironment::setStaticRendering(&view, std::nullopt);
    engine.scripted.finishOpenRuns(EngineError{EngineError::Failed{1, "x"}});
    store.waitUntilIdle();
    shoot(&view, "failed");

    // Back to the list (Alpha stays ticked), then a removal the engine stops after Alpha.
    engine.scripted.enqueue(Script{{{appItem(kThree[0]), appItem(kThree[1])}}, std::nullopt});
    store.dismissDone();
    store.waitUntilIdle();
    engine.scripted.enqueue(Script{{previewOf("sb", "/apps/b.desktop")}, std::nullopt});
    store.toggle("/apps/b.desktop");
    store.waitUntilIdle();
    clock.advance(900);  // the two dry runs are made again as one
    std::vector<E> again = previewOf("sa", "/apps/a.desktop");
    for (E& e : previewOf("sb", "/apps/b.desktop"))
        again.push_back(std::move(e));
    engine.scripted.enqueue(Script{{again}, std::nullopt});
    engine.scripted.enqueue(
        Script{{{sectionEnd("sa"), skippedOf("/apps/b.desktop", "not_reached"),
                 skippedOf(QDir::homePath().toStdString() + "/.config/b", "busy:Beta"),
                 summaryOf(520, true)}},
               std::nullopt});
    store.remove(false);
    store.waitUntilIdle();
    ASSERT_EQ(store.interruption(), QString("stopped"));
    shoot(&view, "done-stopped");
    // The way out of the results is on screen at every window size, not below a fold.
    const auto wayOutShows = [&](const QString& shot) {
        for (const char* key : {"uninstall.openTrash", "smart.doneButton"}) {
            QAbstractButton* button = nullptr;
            for (auto* b : view.findChildren<QAbstractButton*>())
                if (b->text() == tr(key) && b->isVisibleTo(&view))
                    button = b;
            ASSERT_TRUE(button) << key;
            EXPECT_TRUE(testing::shownWhole(button, &view))
                << shot.toStdString() << ": " << key << " at "
                << button->mapTo(&view, QPoint(0, 0)).y() << "+" << button->height()
                << " in a pane " << view.height() << " high";
        }
        // Results cut at the pane's edge say so by the bar beside them.
        auto* done = view.findChild<ui::DoneSummary*>();
        ASSERT_TRUE(done);
        const ui::AppScrollView* scroller = done->scroller();
        EXPECT_EQ(scroller->verticalScrollBar()->isVisible(),
                  scroller->widget()->height() > scroller->viewport()->height())
            << shot.toStdString();
    };
    shootAtWindowSizes(&view, QStringLiteral("uninstall"), QStringLiteral("done-stopped"), 300,
                       wayOutShows);
}

// A removal that skipped its one app: the sentence, what stayed, and no check mark.
TEST_P(UninstallShots, SkippedRemoval) {
    UninstallView view(store);
    view.resize(1000, 680);
    listAndPreview(kThree, previewOf("sa", "/apps/a.desktop"));
    store.toggle("/apps/a.desktop");
    engine.scripted.enqueue(Script{{{skippedOf("/apps/a.desktop", "busy:Alpha"),
                                     skippedOf("/home/u/sa/config", "busy:Alpha"), summaryOf(0)}},
                                   std::nullopt});
    store.remove(false);
    store.waitUntilIdle();
    ASSERT_TRUE(USM::removedNothing(store));
    shoot(&view, "done-skipped");
}

INSTANTIATE_TEST_SUITE_P(Looks, UninstallShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
