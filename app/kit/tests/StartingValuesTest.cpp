/*
 * Checks that a table of starting values is written once over two settings stores, skipping keys
 * that already have a value. The version kept in the app store makes later calls write nothing.
 * Both stores are files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "app/kit/shell/StartingValues.h"

namespace tovra::kit {
namespace {

class StartingValuesTest : public ::testing::Test {
  protected:
    // Declared first, so the folder is removed only after both stores are destroyed.
    QTemporaryDir dir;
    QSettings app{dir.filePath("app.conf"), QSettings::IniFormat};
    QSettings menu{dir.filePath("menu.conf"), QSettings::IniFormat};
};

TEST_F(StartingValuesTest, WrittenOnceAndNeverOverAUsersChoice) {
    menu.setValue("menu.graph", "memory");  // chosen before
    const int written = StartingValues::writeOnce(app, &menu);
    // One less than the table, for the key set above.
    EXPECT_EQ(written, static_cast<int>(StartingValues::table().size()) - 1);
    EXPECT_EQ(menu.value("menu.graph").toString(), "memory");
    EXPECT_EQ(menu.value("menu.topSort").toString(), "cpu");
    EXPECT_TRUE(menu.value("menu.show.top").toBool());
    EXPECT_EQ(app.value(StartingValues::kVersionKey).toInt(), StartingValues::tableVersion());

    // A value removed later is not brought back.
    menu.remove("menu.show.space");
    EXPECT_EQ(StartingValues::writeOnce(app, &menu), 0);
    EXPECT_FALSE(menu.contains("menu.show.space"));
}

TEST_F(StartingValuesTest, AnUnusableSharedSuiteIsTriedAgainNextStart) {
    // Without the menu store nothing is written and no version is recorded, which leaves the next
    // call free to write the whole table.
    EXPECT_EQ(StartingValues::writeOnce(app, nullptr), 0);
    EXPECT_FALSE(app.contains(StartingValues::kVersionKey));
    EXPECT_EQ(StartingValues::writeOnce(app, &menu),
              static_cast<int>(StartingValues::table().size()));
}

}  // namespace
}  // namespace tovra::kit
