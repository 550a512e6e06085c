// The Privacy screen over a scripted engine: a scan stopped with Escape ends in results that say
// they are incomplete.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/kit/features/privacy/PrivacyStore.h"
#include "app/kit/features/privacy/PrivacyView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/TraceFixtures.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using namespace testing::traces;

// Shows the real privacy view over a store whose engine plays a script, presses Escape while the
// scan is still open, and checks that the stopped text then appears. The helper collects
// accessible names of widgets visible within the view, so a hidden label does not count as a
// match. The test reads these names before and after the key press.
QStringList shownNames(const QWidget& root) {
    QStringList names;
    for (const QWidget* w : root.findChildren<QWidget*>())
        if (w->isVisibleTo(&root) && !w->accessibleName().isEmpty())
            names << w->accessibleName();
    return names;
}

TEST(PrivacyScreen, EscapeStopsTheScanAndTheResultsSayTheyAreIncomplete) {
    base::TempDir tmp;
    TracePlanEngine engine{"privacy"};
    FakeClock clock;
    TraceQuitter quitter;
    PrivacyStore store(engine, testing::q(tmp.path() / "plans"), clock, &quitter);
    PrivacyView view(store, {}, {});
    view.resize(1100, 700);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    // The last argument keeps the run open after its events, so the scan cannot finish before
    // Escape arrives.
    engine.enqueue({privacySection("privacy_firefox", "Firefox", {}, false),
                    optionItem({"privacy_firefox", "firefox.history", 3, 12})},
                   std::nullopt, true);
    store.scan();
    ASSERT_TRUE(testing::spinUntil([&] { return !store.apps().empty(); }));
    const QString stopped = L::text(QStringLiteral("smart.stopped"));
    EXPECT_FALSE(shownNames(view).contains(stopped));

    // The key goes to the focused widget, as a real one would, or to the view when nothing has
    // focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view,
                    Qt::Key_Escape);
    store.waitUntilIdle();
    ASSERT_EQ(store.phase(), PrivacyStore::Phase::of(PrivacyStore::Phase::results));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownNames(view).contains(stopped)) << shownNames(view).join('\n').toStdString();
}

}  // namespace
}  // namespace tovra::kit
