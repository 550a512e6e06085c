/*
 * Checks the removal of one addressed entry from JSON or INI settings, first on text and then on
 * files. For JSON the text goes through parseOrdered, removeAt, trimmed and encodeOrdered, which
 * keep the order of members and the spelling of numbers. The file tests go through applyJSON and
 * applyINI, whose result tells three cases apart: an error, nothing to remove (false) and a file
 * rewritten (true).
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/tests/TempDir.h"
#include "engine/privacy/privacy/TextEdit.h"

namespace tovra::privacy {
namespace {
namespace fs = std::filesystem;

// Runs the whole JSON chain on text. When parsing fails, the test is marked as failed and `found`
// is left unset. Trimming happens even if nothing was removed, so the output can differ from the
// input in that case too.
std::string edited(const std::string& json, const std::string& address, bool* found = nullptr) {
    auto doc = parseOrdered(json);
    EXPECT_TRUE(doc) << json;
    if (!doc)
        return "";
    const bool removed = removeAt(*doc, jsonPath(address));
    if (found)
        *found = removed;
    return encodeOrdered(trimmed(std::move(*doc)));
}

TEST(JsonEdit, RemovesExactlyTheAddressedMember) {
    struct Case {
        const char* json;
        const char* address;
        bool found;
        const char* after;
    } cases[] = {
        {R"({"a": 1.50, "b": [1, 2], "c": {"x": "y"}})", "b", true, R"({"a":1.50,"c":{"x":"y"}})"},
        {R"({"a": {"b": {"c": 1, "d": 2}}})", "/a/b/c/", true, R"({"a":{"b":{"d":2}}})"},
        {R"({"a": [{"b": 1}]})", "a/b", false, R"({"a":[{"b":1}]})"},
        {R"({"a": "text"})", "a/b", false, R"({"a":"text"})"},
        {R"({"k": 1, "k": 2})", "k", true, R"({"k":2})"},
        {R"({"x": 1, "deep": {"": null, "v": [{"": null, "w": 1e5}]}, "": null})", "x", true,
         R"({"deep":{"v":[{"w":1e5}]}})"},
        {R"({"s": "<a&b>\u2028\u00e9", "t": 1})", "t", true,
         R"({"s":"\u003ca\u0026b\u003e\u2028é"})"},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check below fails if edited()
        // returns without setting it.
        bool found = !c.found;
        const std::string after = edited(c.json, c.address, &found);
        EXPECT_EQ(found, c.found) << c.json;
        if (c.found)
            EXPECT_EQ(after, c.after) << c.json;
    }
}

TEST(JsonEdit, RejectsWhatIsNotOneDocument) {
    // In turn: a second document, a missing value, a trailing comma, a number with a leading zero
    // and a cut-off literal.
    for (const char* bad : {R"({"a":1} {"b":2})", R"({"a":)", "[1,]", R"({"a":01})", "nul"}) {
        auto doc = parseOrdered(bad);
        EXPECT_FALSE(doc) << bad;
    }
    EXPECT_EQ(parseOrdered(R"({"a":1} 2)").error(), "trailing data");
}

TEST(IniEdit, SectionsParametersAndLineEnds) {
    const std::string text =
        "top=1\r\n[Recent]\r\n  File1 = /a\r\nfile2=/b\r\n[Other]\r\nfile1=/c\r\n[Recent2]\nx=1";
    // The parameter matches whatever its case, indentation or blanks around "=", but only inside
    // [Recent]: file1 under [Other] stays. The result has plain LF line ends and a final newline,
    // even where the input had CRLF or none.
    auto one = iniEdit(text, "Recent", "FILE1");
    EXPECT_TRUE(one.found);
    EXPECT_EQ(one.content, "top=1\n[Recent]\nfile2=/b\n[Other]\nfile1=/c\n[Recent2]\nx=1\n");
    // With no parameter named the section goes together with its header, and [Recent2] stays
    // because section names are compared whole.
    auto whole = iniEdit(text, "Recent", "");
    EXPECT_EQ(whole.content, "top=1\n[Other]\nfile1=/c\n[Recent2]\nx=1\n");
    auto top = iniEdit(text, "", "top");
    EXPECT_EQ(top.content.rfind("[Recent]\n", 0), 0u);
    EXPECT_FALSE(iniEdit(text, "Missing", "x").found);
}

class SettingsFile : public ::testing::Test {
  protected:
    base::TempDir tmp;
    fs::path file = tmp.path() / "settings.json";
};

TEST_F(SettingsFile, ApplyKeepsModeAndLeavesNothingBehind) {
    base::writeFile(file, R"({"recent": ["/a"], "keep": true})");
    ::chmod(file.c_str(), 0640);
    auto r = applyJSON(file.string(), "recent");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(*r);
    EXPECT_EQ(base::readFile(file), R"({"keep":true})");
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The settings file is the only entry in the folder, so no temporary file remains from the
    // rewrite.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
    // Nothing left to remove: no write at all.
    const auto before = fs::last_write_time(file);
    r = applyJSON(file.string(), "recent");
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    // An equal modification time shows that the file was not rewritten with the same content.
    EXPECT_EQ(fs::last_write_time(file), before);
}

TEST_F(SettingsFile, BrokenJsonIsReportedAndNotTouched) {
    base::writeFile(file, R"({"a":1}{"b":2})");
    auto r = applyJSON(file.string(), "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "trailing data");
    EXPECT_EQ(base::readFile(file), R"({"a":1}{"b":2})");
}

TEST_F(SettingsFile, SymlinkedFileIsEditedWhereItLives) {
    fs::create_directories(tmp.path() / "dotfiles");
    const fs::path real = tmp.path() / "dotfiles/vlc.ini";
    base::writeFile(real, "[RecentsMRL]\nlist=/a,/b\ntimes=1\n");
    ::chmod(real.c_str(), 0600);
    const fs::path link = tmp.path() / "vlc-qt-interface.conf";
    fs::create_symlink(real, link);
    // Replacing the file at the link's own path would turn the link into a plain file and leave
    // the real one unedited, so both ends are checked afterwards.
    auto r = applyINI(link.string(), "RecentsMRL", "list");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(*r);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_EQ(base::readFile(real), "[RecentsMRL]\ntimes=1\n");
    // A link to something that is not a regular file is refused, never replaced.
    fs::create_symlink(tmp.path() / "dotfiles", tmp.path() / "dir.ini");
    r = applyINI((tmp.path() / "dir.ini").string(), "", "");
    EXPECT_FALSE(r);
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "dir.ini"));
}

}  // namespace
}  // namespace tovra::privacy
