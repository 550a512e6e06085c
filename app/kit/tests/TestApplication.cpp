// One QCoreApplication for the whole test program (runs deliver through its event loop), and
// settings kept in a folder of the test's own instead of the user's.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "TovraKitTests";
        static char* argv[] = {name, nullptr};
        settingsDir_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", settingsDir_->path().toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_->path());
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override {
        app_.reset();
        settingsDir_.reset();
    }

  private:
    std::unique_ptr<QTemporaryDir> settingsDir_;
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
