// One QCoreApplication for the tile's tests, whose notices travel on the session bus.
#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class CoreEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "TovraDockTileTests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

  private:
    QCoreApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Core\nleak:libQt6DBus\nleak:libdbus\n";
}
