#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/ui/tokens/AppSymbols.h"

// Qt widget tests need one application object for the whole run.
namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "SharedAppUITests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        tovra::ui::AppSymbols::ensureTheme();
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

  private:
    QApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// Fontconfig and the platform plugins keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6DBus\nleak:libdbus\n";
}
