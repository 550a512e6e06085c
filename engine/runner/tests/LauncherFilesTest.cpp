#include "engine/runner/uninstall/LauncherFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/TempDir.h"

namespace tovra::engine {
namespace {

// A launcher is anyone's file: a value led by megabytes of blanks reads as the value, and in
// time linear in the line (bench-launcher-read holds the figure).
TEST(LauncherFiles, ValuesLedByMegabytesOfBlanksReadAsTheirValue) {
    base::TempDir dir;
    const std::string blanks(3 << 20, ' ');
    const auto file = dir.path() / "org.example.Notes.desktop";
    base::writeFile(file, "[Desktop Entry]\n=" + blanks + "\nName  =" + blanks + "Notes\r\n" +
                              "Exec=" + blanks + "notes %U\nIcon=" + blanks +
                              "\nType=Application\n");
    const LauncherEntry e = readLauncher(file);
    EXPECT_EQ(e.name, "Notes");
    EXPECT_EQ(e.exec, "notes %U");
    EXPECT_EQ(e.icon, "") << "a value of blanks alone is empty";
    EXPECT_EQ(e.id, "org.example.Notes");
    EXPECT_TRUE(visible(e));
}

}  // namespace
}  // namespace tovra::engine
