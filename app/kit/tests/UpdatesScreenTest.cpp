// The Updates screen over a scripted engine: what each phase shows (header, content, footer),
// the rows and their version lines, the filter chips, keyboard reach of the update button, and
// the screen's looks in light and dark at 1× and 2×.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>
#include <filesystem>

#include "app/kit/features/updates/UpdatesView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/lists/FileTable.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::q;
using E = EngineEvent;
using UScript = testing::ScriptedEngine::Script;
using UPK = UpdatesStore::Phase::Kind;

E screenItem(const std::string& id, const std::string& name, const std::string& source,
             bool running = false) {
    E::Item i;
    i.section = "updates";
    i.id = id;
    i.label = name;
    i.path = "/opt/apps/" + id;
    i.source = source;
    i.current = "1.4.2";
    i.available = "1.5.0";
    i.selectable = true;
    i.running = running;
    return E{i};
}

class UpdatesScreenFixture {
  protected:
    UpdatesScreenFixture()
        : defaults_(q(tmp_.path() / "defaults.ini"), QSettings::IniFormat),
          store_(engine_, q(tmp_.path() / "plans"), defaults_, clock_) {}

    std::vector<E> sample() const {
        return {screenItem("org.inkscape", "Inkscape", "sparkle"),
                screenItem("obsidian", "Obsidian", "appstore", true),
                screenItem("firefox", "Firefox", "brew"), screenItem("vlc", "VLC", "brew")};
    }
    void checkToResults(std::vector<E> events) {
        engine_.scripted.enqueue(
            UScript{{EngineEventBatch(events.begin(), events.end())}, std::nullopt});
        store_.check();
        store_.waitUntilIdle();
        ASSERT_EQ(store_.phase().kind, UPK::results);
    }
    template <typename W>
    static W* named(QWidget& root, const QString& name) {
        for (W* w : root.findChildren<W*>())
            if (w->accessibleName() == name && w->isVisibleTo(&root))
                return w;
        return nullptr;
    }

    base::TempDir tmp_;
    testing::uninstall::PlanLeavingEngine engine_;
    FakeClock clock_;
    QSettings defaults_;
    UpdatesStore store_;
};

class UpdatesScreenTest : public ::testing::Test, protected UpdatesScreenFixture {};

TEST_F(UpdatesScreenTest, RowsShowVersionsSourcesAndWhatARunningAppNeeds) {
    checkToResults(sample());
    const auto rows = UpdatesView::rows(store_);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "Firefox");
    EXPECT_EQ(rows[0].detailText, QString::fromUtf8("1.4.2 \u2192 1.5.0"));
    EXPECT_EQ(rows[0].dateText, L::text("updates.source.brew"));
    EXPECT_TRUE(rows[0].selectable);
    EXPECT_EQ(rows[2].name, "Obsidian");
    // A running app is not updated underneath itself: its row says to quit it first.
    EXPECT_EQ(rows[2].detailText,
              QString::fromUtf8("1.4.2 \u2192 1.5.0 \u00b7 ") + L::text("updates.quitFirst"));
    store_.setFilter(UpdatesStore::Filter::brew);
    EXPECT_EQ(UpdatesView::rows(store_).size(), 2u);
}

TEST_F(UpdatesScreenTest, CheckingTextCountsOnlyWithATotal) {
    EXPECT_EQ(UpdatesView::checkingText(store_), L::text("updates.checking"));
    engine_.scripted.enqueue(UScript{{{E{E::Progress{"updates", 5, 12, {}, {}, {}}}}}});
    store_.check();
    store_.waitUntilIdle();
    EXPECT_EQ(UpdatesView::checkingText(store_),
              L::format(QStringLiteral("updates.checked"), qint64(5), qint64(12)));
}

TEST_F(UpdatesScreenTest, ChipsFilterTheListAndTheUpdateButtonFollowsTheTicks) {
    UpdatesView view(store_);
    view.resize(900, 640);
    const auto events = sample();
    engine_.scripted.enqueue(UScript{{EngineEventBatch(events.begin(), events.end())}});
    view.show();  // a first showing checks
    store_.waitUntilIdle();
    ASSERT_EQ(store_.phase().kind, UPK::results);
    ASSERT_TRUE(view.chips());
    EXPECT_TRUE(view.chips()->isVisibleTo(&view));
    EXPECT_EQ(view.chips()->options().size(), 4u);
    view.chips()->press(3);  // brew
    EXPECT_EQ(store_.filter(), UpdatesStore::Filter::brew);
    EXPECT_EQ(view.table()->rows().size(), 2u);

    // Ignoring the store's only app takes its chip away and recounts "all".
    engine_.scripted.enqueue(UScript{});
    store_.ignore(store_.updates()[2], false);
    ASSERT_EQ(view.chips()->options().size(), 3u);
    EXPECT_EQ(view.chips()->options()[0].count, 3);

    const QString none = L::format(QStringLiteral("updates.updateApps %lld"), qint64(0));
    auto* off = named<ui::ConfirmButton>(view, none);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->isEnabled());
    view.table()->toggleRow("firefox");
    EXPECT_EQ(store_.selected(), std::set<QString>{"firefox"});
    const QString one = L::format(QStringLiteral("updates.updateApps %lld"), qint64(1));
    auto* on = named<ui::ConfirmButton>(view, one);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->isEnabled());
    // Return is the update button's key.
    EXPECT_EQ(on->shortcut(), QKeySequence(Qt::Key_Return));
    engine_.scripted.enqueue(
        UScript{{{E{E::Updated{"updates", "firefox", {}, "1.4.2", "1.5.0", "brew"}}}}});
    ASSERT_TRUE(store_.canUpdate());
    on->click();
    ASSERT_EQ(engine_.scripted.calls.size(), 3u);
    EXPECT_EQ(engine_.scripted.calls[2].arguments[0], "--apply-plan");
    store_.waitUntilIdle();
    EXPECT_EQ(store_.phase().kind, UPK::done);
    EXPECT_EQ(store_.updatedCount(), 1);
}

class UpdatesShots : public testing::LookShots, protected UpdatesScreenFixture {
  protected:
    void shoot(QWidget* widget, const QString& name) {
        shootAs(widget, QStringLiteral("updates"), name, 1500);
    }
};

TEST_P(UpdatesShots, Phases) {
    UpdatesView view(store_);
    view.resize(900, 640);
    engine_.scripted.enqueue(
        UScript{{{sample()[0], E{E::Progress{"updates", 3, 9, {}, {}, {}}}}}, std::nullopt, true});
    store_.check();
    ASSERT_TRUE(testing::spinUntil([&] { return store_.stageTotal() == 9; }));
    shoot(&view, "checking");
    store_.stop();
    store_.waitUntilIdle();

    checkToResults(sample());
    store_.toggle("firefox");
    store_.toggle("vlc");
    shoot(&view, "results");
    shootAtWindowSizes(&view, QStringLiteral("updates"), QStringLiteral("results"), 1500);

    engine_.scripted.enqueue(
        UScript{{{E{E::Updated{"updates", "firefox", {}, "1.4.2", "1.5.1", "brew"}},
                  E{E::Skipped{"updates", "/opt/apps/vlc", "signature", std::string("bad")}}}}});
    store_.update();
    store_.waitUntilIdle();
    ASSERT_EQ(store_.phase().kind, UPK::done);
    shoot(&view, "done");

    checkToResults({});
    shoot(&view, "empty");
}

INSTANTIATE_TEST_SUITE_P(Looks, UpdatesShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
