/*
 * Runs scans and applies against made-up browser profiles in a temporary home, then compares the
 * files left on disk and the records written along the way. A test scans first, turns the result
 * into a set of previewed paths, and passes that set with the chosen option ids to apply, which
 * has the scanner write its records to a file and parses them back. The cases cover a removal with
 * backups, paths absent from the preview, an open app, a backup that cannot be made, and settings
 * behind dconf or a symbolic link. The last test feeds the record reader good and damaged bytes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/privacy/privacy/Records.h"
#include "engine/privacy/privacy/Scanner.h"
#include "engine/privacy/privacy/tests/BrowserProfiles.h"

namespace tovra::privacy {
namespace {
namespace fs = std::filesystem;
using testing::query;

}  // namespace

// GoogleTest finds this overload through the namespace of Record, so it must stay outside the
// unnamed namespace, which is closed above and opened again below for that reason. Inside it,
// failed comparisons would not print the letter and fields.
void PrintTo(const Record& r, std::ostream* os) {
    *os << r.letter;
    for (const auto& f : r.fields)
        *os << " [" << f << "]";
}

namespace {
using testing::rows;

// A stand-in for dconf that keeps its keys in one file, "path=value" a line.
const char* const kFakeDconf = R"(#!/bin/sh
store="$(dirname "$0")/dconf.db"
touch "$store"
case "$1" in
  read) grep "^$2=" "$store" | cut -d= -f2- ;;
  dump) grep "^$2" "$store" || true ;;
  reset) grep -v "^$2=" "$store" > "$store.new"; mv "$store.new" "$store" ;;
  *) echo "unknown command $1" >&2; exit 1 ;;
esac
)";

class ApplyTest : public ::testing::Test {
  protected:
    ApplyTest() {
        env.Home = home.string();
        // Gives an empty string for whatever name is asked, so lookups made through env do not see
        // the settings of the machine running the tests.
        env.Getenv = [](const std::string&) { return std::string(); };
        testing::makeChromiumProfile(chrome);
        testing::makeFirefoxProfile(fox);
        fs::create_directories(home / ".config/mozilla/firefox/Crash Reports");
        base::writeFile(home / ".config/mozilla/firefox/profiles.ini",
                        "[Profile0]\nPath=ab12.default-esr\n");
        // The member was first built from env before Home and Getenv were set, so it is built
        // again now that both are in place.
        scanner = Scanner(env, {});
        auto loaded = defs::Load(env, {TOVRA_PRIVACY_CLEANERS});
        EXPECT_TRUE(loaded) << loaded.error();
        cleaners = *loaded;
    }

    std::vector<App> scan() { return scanner.Scan(cleaners); }

    // Returns a pointer into apps, so the vector must outlive it: keep the scan result in a
    // variable, as the tests do. Null means the scan listed no option with this id, which some
    // tests expect.
    const Option* option(const std::vector<App>& apps, const std::string& id) {
        for (const auto& a : apps)
            for (const auto& o : a.Options)
                if (o.ID == id)
                    return &o;
        return nullptr;
    }

    // Stands in for the engine that reads the record stream. Records that cannot be parsed fail
    // the test and give an empty list, so a test that indexes the result asserts its size first.
    std::vector<Record> apply(const std::vector<std::string>& ids,
                              const std::set<std::string>& preview) {
        const fs::path file = tmp.path() / "records";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Records records(fd);
        scanner.Apply(cleaners, ids, preview, backups.string(), records);
        ::close(fd);
        auto read = readRecords(base::readFile(file));
        EXPECT_TRUE(read) << read.error();
        return read ? *read : std::vector<Record>{};
    }

    static std::set<std::string> previewOf(const std::vector<App>& apps) {
        const auto paths = PreviewPaths(apps);
        return {paths.begin(), paths.end()};
    }

    // Members are initialised in the order of declaration, and the paths and noDconf are built
    // from tmp, so it has to come first. Destruction runs in reverse, which removes the folder
    // last.
    base::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path chrome = home / ".config/chromium/Default";
    fs::path fox = home / ".config/mozilla/firefox/ab12.default-esr";
    fs::path backups = tmp.path() / "backups";
    base::ScopedEnv noFakeProcesses{"TOVRA_PRIVACY_RUNNING", ""};
    base::ScopedEnv noDconf{"TOVRA_DEFAULTS", (tmp.path() / "none").string()};
    defs::Env env;
    std::vector<defs::Cleaner> cleaners;
    Scanner scanner{env, {}};
};

TEST_F(ApplyTest, ScanFindsExactlyTheProfilesTraces) {
    const auto apps = scan();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].Cleaner->ID, "chromium");
    EXPECT_EQ(apps[1].Cleaner->ID, "firefox");
    ASSERT_TRUE(option(apps, "chromium.history"));
    EXPECT_EQ(option(apps, "chromium.history")->Rows, 9);
    EXPECT_TRUE(option(apps, "chromium.history")->Preselected);
    EXPECT_EQ(option(apps, "chromium.forms")->Rows, 2);
    ASSERT_EQ(option(apps, "chromium.cookies")->Targets.size(), 1u);
    EXPECT_EQ(option(apps, "chromium.cookies")->Targets[0].Path, (chrome / "Cookies").string());
    EXPECT_EQ(option(apps, "chromium.cookies")->Risk, "review");
    EXPECT_EQ(option(apps, "firefox.url_history")->Rows, 2);
    EXPECT_EQ(option(apps, "firefox.cookies")->Targets[0].Path, (fox / "cookies.sqlite").string());
    // The profile has no Sessions folder, so the option is absent rather than listed with nothing
    // in it.
    EXPECT_EQ(option(apps, "chromium.session"), nullptr);
    EXPECT_EQ(option(apps, "firefox.cache"), nullptr);
}

TEST_F(ApplyTest, AppliesTheChosenOptionsKeepsBookmarksAndBackupsRestore) {
    const auto apps = scan();
    const std::string originalHistory = base::readFile(chrome / "History");
    // Firefox holds its places database open in WAL mode: its -wal file is backed up too.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((fox / "places.sqlite").c_str(), &holder), SQLITE_OK);
    // With automatic checkpoints off, the committed row stays in the -wal file, and the open
    // connection keeps that file on disk. The row is tied to place 3, the bookmarked page.
    sqlite3_exec(
        holder,
        "pragma wal_autocheckpoint=0; insert into moz_annos(place_id,content) values(3,'c');",
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(fs::exists(fox / "places.sqlite-wal"));
    // The first id has spaces around it and capitals, yet it must select chromium.history like the
    // plain form.
    const auto records =
        apply({" Chromium.History ", "chromium.cookies", "firefox.url_history"}, previewOf(apps));

    std::vector<std::string> seen;
    // Shortens a record to its letter and a file name, plus the row count for an edit. A backup
    // record has its path in the first field; the others have the option id there and the path in
    // the second.
    for (const auto& r : records)
        seen.push_back(
            std::string(1, r.letter) + " " +
            fs::path(r.fields.size() > 1 ? r.fields[1] : r.fields[0]).filename().string() +
            (r.letter == 'E' ? " " + r.fields[2] : ""));
    // The order is part of the check: a database's backup is recorded before its edit, and a -wal
    // file shares the number of its database. Cookies is to be deleted whole, so it gets a D with
    // no backup before it.
    EXPECT_EQ(seen, (std::vector<std::string>{"B 01-History", "E History 9", "B 02-Favicons",
                                              "E Favicons 0", "D Cookies", "B 03-places.sqlite",
                                              "B 03-places.sqlite-wal", "E places.sqlite 2",
                                              "B 04-favicons.sqlite", "E favicons.sqlite 0"}))
        << ::testing::PrintToString(seen);

    sqlite3_close(holder);
    for (const char* db : {"History", "Favicons", "Web Data"})
        EXPECT_EQ(query(chrome / db, "pragma integrity_check"), "ok") << db;
    EXPECT_EQ(query(fox / "places.sqlite", "pragma integrity_check"), "ok");
    // These two are the pages in the Bookmarks file. The second lies inside a bookmark folder, so
    // looking at the top level alone would lose it.
    EXPECT_EQ(query(chrome / "History", "select url from urls order by url"),
              "http://site1.test/;http://site2.test/");
    EXPECT_EQ(query(fox / "places.sqlite", "select url from moz_places"),
              "https://www.mozilla.org/about/");
    // Not chosen: untouched. Deletions are the engine's: the cookie file is still there.
    EXPECT_EQ(rows(chrome / "Web Data", "autofill"), 2);
    EXPECT_TRUE(fs::exists(chrome / "Cookies"));

    struct stat st {};
    ASSERT_EQ(::stat(backups.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits: owner access
    // alone, for the folder and for the copies in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((backups / "01-History").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(base::readFile(backups / "01-History"), originalHistory);
    // Restores by a plain copy over the edited database. The option is needed because copy_file
    // reports an error when the target exists.
    fs::copy_file(backups / "01-History", chrome / "History", fs::copy_options::overwrite_existing);
    EXPECT_EQ(rows(chrome / "History", "urls"), 10);
    EXPECT_EQ(rows(chrome / "History", "visits"), 10);
}

TEST_F(ApplyTest, OnlyWhatThePreviewShowedIsTouched) {
    auto apps = scan();
    auto preview = previewOf(apps);
    // Appeared after the scan: the scan of the apply finds it, the user never saw it.
    fs::create_directories(chrome / "Sessions");
    base::writeFile(chrome / "Sessions/Session_1", "tabs");
    // Web Data is still on disk and its option is still chosen; taking the path out of the preview
    // alone must be enough to stop the edit.
    preview.erase((chrome / "Web Data").string());
    const auto records = apply({"chromium.session", "chromium.forms"}, preview);
    ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
    // The session option was asked for first but is recorded second, so records do not follow the
    // order of the ids passed in.
    EXPECT_EQ(
        records[1],
        (Record{'S', {"chromium.session", (chrome / "Sessions").string(), "not_in_preview", ""}}));
    EXPECT_EQ(
        records[0],
        (Record{'S', {"chromium.forms", (chrome / "Web Data").string(), "not_in_preview", ""}}));
    EXPECT_EQ(rows(chrome / "Web Data", "autofill"), 2);
}

TEST_F(ApplyTest, OpenAppIsSkippedWhole) {
    const auto apps = scan();
    // Set after the scan, so the preview holds the app's paths and the open app is the one reason
    // left to skip them. The list is split at commas, and the space before the name must not
    // matter.
    base::ScopedEnv running("TOVRA_PRIVACY_RUNNING", "other, chromium");
    Scanner fresh(env, {});
    scanner = std::move(fresh);
    const auto records = apply({"chromium.history", "chromium.cookies"}, previewOf(apps));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0],
              (Record{'S', {"chromium.history", "Chromium", "busy:Chromium", "app is open"}}));
    EXPECT_EQ(rows(chrome / "History", "urls"), 10);
}

TEST_F(ApplyTest, FailedBackupMeansNoEdit) {
    const auto apps = scan();
    // A regular file at this path makes it impossible to create the backup folder or to put a copy
    // in it.
    base::writeFile(backups, "a file where the folder should be");
    const auto records = apply({"chromium.history"}, previewOf(apps));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].letter, 'S');
    EXPECT_EQ(records[0].fields[2], "failed");
    EXPECT_EQ(rows(chrome / "History", "urls"), 10);
}

TEST_F(ApplyTest, PreferenceKeysAndSymlinkedSettings) {
    const fs::path dconf = tmp.path() / "dconf";
    base::writeFile(dconf, kFakeDconf);
    // The script is run as a program, so it needs the execute bit.
    fs::permissions(dconf, fs::perms::owner_all);
    base::writeFile(tmp.path() / "dconf.db",
                    "/org/gtk/settings/file-chooser/last-folder-uri='file:///secret'\n"
                    "/org/gtk/settings/file-chooser/show-hidden=false\n");
    base::ScopedEnv useFake("TOVRA_DEFAULTS", dconf.string());
    fs::create_directories(home / "dotfiles");
    fs::create_directories(home / ".config/vlc");
    base::writeFile(home / "dotfiles/vlc.conf",
                    "[General]\na=1\n[RecentsMRL]\nlist=file:///x.mkv\n");
    fs::create_symlink(home / "dotfiles/vlc.conf", home / ".config/vlc/vlc-qt-interface.conf");

    const auto apps = scan();
    ASSERT_TRUE(option(apps, "recently_used.file_chooser"));
    ASSERT_TRUE(option(apps, "vlc.mru"));
    const auto records = apply({"recently_used.file_chooser", "vlc.mru"}, previewOf(apps));
    ASSERT_EQ(records.size(), 4u) << ::testing::PrintToString(records);
    EXPECT_EQ(records[0].letter, 'B');
    // The fake's dump prints the store lines that begin with the asked path. Both keys match, so
    // the backup holds both, although one of them is removed.
    EXPECT_EQ(base::readFile(records[0].fields[0]),
              "/org/gtk/settings/file-chooser/last-folder-uri='file:///secret'\n"
              "/org/gtk/settings/file-chooser/show-hidden=false\n");
    EXPECT_EQ(records[1],
              (Record{'E',
                      {"recently_used.file_chooser",
                       "defaults:/org/gtk/settings/file-chooser:last-folder-uri", "0"}}));
    EXPECT_EQ(base::readFile(tmp.path() / "dconf.db"),
              "/org/gtk/settings/file-chooser/show-hidden=false\n");
    EXPECT_EQ(records[3].letter, 'E');
    EXPECT_TRUE(fs::is_symlink(home / ".config/vlc/vlc-qt-interface.conf"));
    // The section held nothing but the removed list, so its header goes too, while the other
    // section stays byte for byte.
    EXPECT_EQ(base::readFile(home / "dotfiles/vlc.conf"), "[General]\na=1\n");
}

TEST(RecordStream, ReadsWhatTheWriterWritesAndRefusesDamage) {
    base::TempDir tmp;
    const fs::path file = tmp.path() / "r";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    Records w(fd);
    w.put({"D", "a.b", "/home/u/odd\nname", "12"});
    // The text is 305 characters long with a line break in it; oneLine cuts it to the 200 checked
    // below.
    w.put({"S", "a.b", "/p", "failed", oneLine(std::string(300, 'x') + "\nmore")});
    ::close(fd);
    const std::string bytes = base::readFile(file);
    auto read = readRecords(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].fields[1], "/home/u/odd\nname");
    EXPECT_EQ((*read)[1].fields[3].size(), 200u);
    // Strings with zero bytes need an explicit length, or they would end at the first zero.
    // Dropping the last byte of the stream removes the terminator of the final field, so the
    // second record is the one reported; records are counted from 1.
    const std::pair<std::string, const char*> bad[] = {
        {bytes.substr(0, bytes.size() - 1), "record 2 is cut short"},
        {std::string("X\0", 2), "record 1 has an unknown kind"},
        {std::string("D\0a\0/p\0-1\0", 10), "record 1 has a bad number"},
        {std::string("DD\0", 3), "record 1 has an unknown kind"},
    };
    for (const auto& [stream, error] : bad) {
        auto r = readRecords(stream);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), error);
    }
}

}  // namespace
}  // namespace tovra::privacy
