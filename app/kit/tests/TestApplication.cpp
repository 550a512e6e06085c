// One QApplication (offscreen) for the whole test program (runs deliver through its event loop),
// and settings and the engine's state (its record of the last clean) kept in a folder of the
// test's own instead of the user's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>

#include "app/kit/shared/DetachedWork.h"

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "TovraKitTests";
        static char* argv[] = {name, nullptr};
        settingsDir_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", settingsDir_->path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", (settingsDir_->path() + "/state").toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_->path());
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        // Readers a test started may still be running; they post to the application object
        // and read the process's statics, so they end first, as in the programs.
        tovra::kit::DetachedWork::waitForAll(std::chrono::minutes(2));
        app_.reset();
        settingsDir_.reset();
    }

  private:
    std::unique_ptr<QTemporaryDir> settingsDir_;
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// Fontconfig and the platform plugins keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6DBus\nleak:libdbus\n";
}
