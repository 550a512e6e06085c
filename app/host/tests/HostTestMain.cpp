// One QApplication (offscreen) for the host's test program, with settings in a folder of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/kit/shared/DetachedWork.h"

namespace {

class HostQtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "TovraHostTests";
        static char* argv[] = {name, nullptr};
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", (home_->path() + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home_->path() + "/data").toLocal8Bit());
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        // Readers a test started may still be running; they post to the application object
        // and read the process's statics, so they end first, as in the programs.
        tovra::kit::DetachedWork::waitForAll(std::chrono::minutes(2));
        app_.reset();
        home_.reset();
    }

  private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new HostQtEnvironment);

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6DBus\nleak:libdbus\n";
}
