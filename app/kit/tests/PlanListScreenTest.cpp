// The frame the Installers, Projects and Duplicates screens share, checked on each of them:
// results that grow old with no change of their store turn stale at the next redraw, and the
// bar that offered to remove them goes with them.

#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/features/duplicates/DuplicatesView.h"
#include "app/kit/features/installers/InstallersScreenModel.h"
#include "app/kit/features/installers/InstallersStore.h"
#include "app/kit/features/installers/InstallersView.h"
#include "app/kit/features/projects/ProjectsScreenModel.h"
#include "app/kit/features/projects/ProjectsStore.h"
#include "app/kit/features/projects/ProjectsView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using E = EngineEvent;
using testing::q;

// A removable row of about 2 MB. The label is what follows the last slash, so
// "/home/ada/Downloads/a.dmg" reads "a.dmg". A row to keep is not selected by default; for other
// rows keep stays unset rather than false. Being selected by default matters, because the button
// that removes rows is looked for right after the scan.
E listScreenItem(const std::string& section, const std::string& path,
                 std::optional<std::string> group = std::nullopt, bool keep = false) {
    E::Item i;
    i.group = std::move(group);
    if (keep)
        i.keep = true;
    i.section = section;
    i.id = "id:" + path;
    i.label = path.substr(path.rfind('/') + 1);
    i.path = path;
    i.bytes = 2'000'000;
    i.sizeKnown = true;
    i.selectedByDefault = !keep;
    i.selectable = true;
    return E{i};
}

// Finds a widget by its accessible name. Visibility is judged relative to the root, so a widget on
// a hidden page does not count even though it still exists as a child.
bool listScreenShows(QWidget* root, const QString& name) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->accessibleName() == name && w->isVisibleTo(root))
            return true;
    return false;
}

// The stale page may exist without being shown, so finding one is not enough: it has to be visible
// within the screen.
bool listScreenStale(QWidget* root) {
    for (auto* stack : root->findChildren<StaleResultsStack*>())
        if (stack->isVisibleTo(root))
            return true;
    return false;
}

// The view refers to its store without owning it; the maker parks the store in the fixture's
// store_ so that it lives as long as the view needs it.
struct ListScreenRig {
    std::unique_ptr<PlanListScreen> view;
    QString runButton;  // the footer's button that removes the chosen rows
};

struct ListScreenCase {
    const char* name;
    // Scans to results over `engine` and makes the screen.
    std::function<ListScreenRig(testing::ScriptedEngine&, const Clock&,
                                const std::filesystem::path&)>
        make;
};

// store_ is a plain QObject pointer so that one member can hold each of the three store types. It
// is declared last because the stores use the engine, the clock and the settings, and members are
// destroyed in reverse order.
class PlanListScreenTest : public ::testing::Test {
  protected:
    base::TempDir tmp_;
    testing::ScriptedEngine engine_;
    FakeClock clock_;
    QSettings settings_{q(tmp_.path() / "d.ini"), QSettings::IniFormat};
    std::shared_ptr<QObject> store_;
};

// The three screens go through the same steps; only the making differs. Each maker scans to the
// end before it builds the view, so the view opens on finished results.
TEST_F(PlanListScreenTest, OldResultsTurnStaleAtTheNextRedrawAndTheirBarGoes) {
    const std::vector<ListScreenCase> cases = {
        {"installers",
         [this](auto& engine, const Clock& clock, const auto& dir) {
             auto store = std::make_shared<InstallersStore>(engine, q(dir / "plans"),
                                                            QStringLiteral("/home/ada"), clock);
             engine.enqueue(
                 {{{listScreenItem("installers", "/home/ada/Downloads/a.dmg")}}, std::nullopt});
             store->scan();
             store->waitUntilIdle();
             store_ = store;
             // The button's title is asked of the store after the scan, since it is worked out
             // from the store's state.
             return ListScreenRig{std::make_unique<InstallersView>(*store),
                                  InstallersScreen::deleteTitle(*store)};
         }},
        {"projects",
         [this](auto& engine, const Clock& clock, const auto& dir) {
             auto store = std::make_shared<ProjectsStore>(
                 engine, q(dir / "plans"), q(dir / "purge-paths.list"), QStringLiteral("/home/ada"),
                 clock, settings_);
             engine.enqueue(
                 {{{listScreenItem("projects", "/home/ada/dev/shop/node_modules")}}, std::nullopt});
             store->scan();
             store->waitUntilIdle();
             store_ = store;
             return ListScreenRig{std::make_unique<ProjectsView>(*store),
                                  ProjectsScreen::deleteTitle(*store)};
         }},
        {"duplicates",
         [this](auto& engine, const Clock& clock, const auto& dir) {
             auto store = std::make_shared<DuplicatesStore>(
                 engine, q(dir / "plans"), "/home/ada", settings_, clock,
                 [](const std::string&, const std::string&) { return std::nullopt; });
             // Two copies in the group g1: the first is kept, the second is selected by default,
             // which gives the bar something to remove.
             engine.enqueue(
                 {{{listScreenItem("duplicates_files", "/home/ada/a.pdf", "g1", true),
                    listScreenItem("duplicates_files", "/home/ada/Downloads/a.pdf", "g1")}},
                  std::nullopt});
             store->scan();
             store->waitUntilIdle();
             store_ = store;
             return ListScreenRig{std::make_unique<DuplicatesView>(*store),
                                  L::text(QStringLiteral("duplicates.moveToTrash"))};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is shared and ends each case 901 seconds later, so it is set back to the same
        // moment before the next scan.
        clock_.set(QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC));
        // A folder of its own for each case keeps the plan files of the three stores apart.
        auto [view, runButton] = c.make(engine_, clock_, tmp_.path() / c.name);
        view->resize(900, 640);
        view->show();
        EXPECT_FALSE(listScreenStale(view.get()));
        // Without this check, the missing button at the end could also mean that it had never been
        // there.
        ASSERT_TRUE(listScreenShows(view.get(), runButton));

        // 900 seconds are still fresh; a second more is not, and only a redraw can tell.
        clock_.advance(900);
        // The redraw is the only trigger, as the store itself reports no change. Handling the
        // pending events gives a switch that was merely queued the chance to show up here, where
        // it would be wrong.
        view->repaint();
        QCoreApplication::processEvents();
        EXPECT_FALSE(listScreenStale(view.get()));
        clock_.advance(1);
        view->repaint();
        // The switch need not happen within the repaint itself, so it is waited for.
        EXPECT_TRUE(testing::spinUntil([&] { return listScreenStale(view.get()); }, 120000));
        EXPECT_FALSE(listScreenShows(view.get(), runButton));
        // The view goes before its store because it still refers to it.
        view.reset();
        store_.reset();
    }
}

}  // namespace
}  // namespace tovra::kit
