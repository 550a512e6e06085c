// Onboarding pages left open: their pictures play, settle and stop, so a page a person reads
// costs no frames.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "app/kit/shell/onboarding/OnboardingStore.h"
#include "app/kit/shell/onboarding/OnboardingView.h"
#include "app/ui/art/ArtView.h"
#include "app/ui/art/DriveAccessArt.h"
#include "app/ui/art/TerminalArt.h"
#include "app/ui/motion/AppFrameClock.h"

namespace tovra::kit {
namespace {

bool anyAnimationRuns(QWidget* root) {
    for (auto* animation : root->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

TEST(OnboardingIdle, EveryPageSettlesAndStopsAskingForFrames) {
    for (const char* step : {"welcome", "privacy", "extras"}) {
        SCOPED_TRACE(step);
        QTemporaryDir dir;
        OnboardingStore::Options options;
        options.defaults =
            std::make_shared<QSettings>(dir.filePath("app.conf"), QSettings::IniFormat);
        // Both keys have to be stored before start(), because that is where the store builds its
        // pages and picks the one to show.
        options.defaults->setValue("onboarding.introSeen", true);
        options.defaults->setValue("onboarding.step", step);
        // A granted probe takes the access page out of the run, so the three steps in the loop are
        // all the pages there are here.
        options.probe = [] { return true; };
        OnboardingStore store(options);
        store.start();
        // The probe's answer decides the page list, so the view is built only once it is in.
        ASSERT_TRUE(store.waitUntilIdle());
        OnboardingView view(&store, std::nullopt, std::nullopt);
        view.resize(980, 640);
        view.show();
        ASSERT_TRUE(view.page());
        auto pictures = view.findChildren<ui::ArtView*>();
        ASSERT_FALSE(pictures.isEmpty());
        // Without this check a picture that never played would pass, since the wait below would
        // end at once.
        EXPECT_TRUE(ui::AppFrameClock::shared().isRunning()) << "the picture plays first";
        // Waits on the state, not a time: only a picture that never settles takes this long.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !ui::AppFrameClock::shared().isRunning() && !anyAnimationRuns(&view); },
            60'000));
        // The clock only shows that no frames are asked for; each picture must also report that it
        // has stopped.
        for (auto* picture : pictures)
            EXPECT_FALSE(picture->isRunning());
    }
}

// The pictures a page swaps in (the command line's, the disk access ones) hold too.
TEST(OnboardingIdle, SwappedInPicturesPlayOnceAndHold) {
    // Each factory parents its picture to the host, so the picture is deleted with the host at the
    // end of its round.
    const std::function<ui::ArtView*(QWidget*)> pictures[] = {
        [](QWidget* host) { return new ui::TerminalArt(true, host); },
        [](QWidget* host) { return new ui::DriveAccessArt(false, true, host); },
        [](QWidget* host) { return new ui::DriveAccessArt(true, true, host); },
    };
    for (const auto& make : pictures) {
        QWidget host;
        host.resize(320, 240);
        ui::ArtView* picture = make(&host);
        picture->resize(320, 240);
        host.show();
        ASSERT_TRUE(picture->isRunning()) << picture->metaObject()->className();
        ASSERT_TRUE(QTest::qWaitFor([&] { return picture->hasEnded(); }, 60'000))
            << picture->metaObject()->className();
        // The clock is shared by the process, so this holds only if nothing else is still playing.
        EXPECT_FALSE(ui::AppFrameClock::shared().isRunning());
    }
}

}  // namespace
}  // namespace tovra::kit
