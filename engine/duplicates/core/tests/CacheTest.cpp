/*
 * Runs the generic cache layer from saving to loading on a small record type, with real files in
 * temporary directories. Environment variables point the cache and config paths at one of these
 * directories. A typical test builds entries for existing files, saves some with hashes, then
 * loads them against the entries of a new search. The load gives three results: the records read,
 * those reused for this search and the entries still to compute. Messages about it land in the
 * tool data passed along.
 */
#include "engine/duplicates/core/common/cache/Cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/tests/TempDir.h"
#include "engine/duplicates/core/common/cache/CacheCleaning.h"
#include "engine/duplicates/core/common/cache/StrictJson.h"
#include "engine/duplicates/core/tests/FinderTestUtil.h"

namespace tovra::finder {

// A record shaped like the duplicate finder's, for exercising the generic layer.
struct TestEntry {
    std::filesystem::path path;
    uint64_t modified_date = 0;
    uint64_t size = 0;
    std::string hash;
    // Compares the hash too, so comparing whole maps also catches a record that came back with the
    // wrong hash.
    bool operator==(const TestEntry&) const = default;
};

// The stream has no field names, so this order must match cache_decode exactly. Swapping date and
// size on one side would still decode, with the values exchanged. A path or hash that is not UTF-8
// makes text() throw.
void cache_encode(CacheWriter& w, const TestEntry& e) {
    w.text(e.path.native());
    w.varint(e.modified_date);
    w.varint(e.size);
    w.text(e.hash);
}
void cache_decode(CacheReader& r, TestEntry& e) {
    e.path = r.text();
    e.modified_date = r.varint();
    e.size = r.varint();
    e.hash = r.text();
}
void to_json(nlohmann::ordered_json& j, const TestEntry& e) {
    // ordered_json keeps the insertion order, so the keys reach the file in this order; a test
    // below compares that text literally.
    j = nlohmann::ordered_json{{"path", e.path.native()},
                               {"modified_date", e.modified_date},
                               {"size", e.size},
                               {"hash", e.hash}};
}
// at() throws on a missing key, which is how an incomplete record gets the JSON file refused
// instead of being read with default values.
void from_json(const nlohmann::ordered_json& j, TestEntry& e) {
    e.path = j.at("path").get<std::string>();
    e.modified_date = j.at("modified_date").get<uint64_t>();
    e.size = j.at("size").get<uint64_t>();
    e.hash = j.at("hash").get<std::string>();
}

namespace {

using test::ScopedEnv;
using test::write_file;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr std::string_view NAME = "cache_duplicates_Blake3_120.bin";

class CacheTest : public ::testing::Test {
  protected:
    // Runs after the fixture's members are built, so both environment variables are set before the
    // path is chosen. The reset comes first because the path lives outside the fixture and could
    // stem from an earlier test.
    void SetUp() override {
        reset_config_cache_path_for_tests();
        set_config_cache_path("finder");
    }
    void TearDown() override { reset_config_cache_path_for_tests(); }

    // A real file of the search, and its entry as the walk would record it.
    TestEntry file(const std::string& name, std::size_t size, std::time_t mtime) {
        // The same size and time go to the file and to its entry, so the two agree until a test
        // changes one of them.
        fs::path p = files_.path() / name;
        write_file(p, size, mtime);
        return TestEntry{p, static_cast<uint64_t>(mtime), size, ""};
    }

    // Entries of one size keep the order they are passed in. Comparing two maps depends on that
    // order.
    SizeMap<TestEntry> by_size(std::vector<TestEntry> entries) {
        SizeMap<TestEntry> map;
        for (auto& e : entries) {
            map[e.size].push_back(e);
        }
        return map;
    }

    // Of two entries with the same key the later one wins.
    PathMap<TestEntry> by_path(std::vector<TestEntry> entries) {
        PathMap<TestEntry> map;
        for (auto& e : entries) {
            map[entry_key(e.path)] = e;
        }
        return map;
    }

    // The final 0 is the size limit, so no entry is left out for being small. A failed ASSERT
    // leaves only this helper, not the calling test.
    void save(std::vector<TestEntry> entries, bool json = false) {
        Messages m = save_cache_to_file_generalized<TestEntry>(NAME, by_path(entries), json, 0);
        ASSERT_TRUE(m.warnings.empty()) << m.warnings.front();
    }

    // The files lie directly in the directory the variable names, with no "finder" directory below
    // it.
    fs::path cache_file(std::string_view name = NAME) { return cache_.path() / name; }

    // Members are initialised in declaration order: cache_ must stay above env_ and config_env_,
    // whose initialisers read its path.
    base::TempDir cache_;
    base::TempDir files_;
    ScopedEnv env_{"TOVRA_FINDER_CACHE_DIR", cache_.path().string()};
    ScopedEnv config_env_{"TOVRA_FINDER_CONFIG_DIR", cache_.path().string()};
    // Collects messages over all loads of a test; tests that count warnings per load make their
    // own object.
    CommonToolData tool_{ToolType::Duplicate};
};

TEST_F(CacheTest, MissingCacheLeavesEverythingToCheckWithoutMessages) {
    auto a = file("a", 10, 1000);
    auto [loaded, cached, to_check] =
        load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool_);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(cached.empty());
    EXPECT_EQ(to_check, by_size({a}));
    // A missing cache is the normal first run, so neither an info nor a warning is expected.
    EXPECT_EQ(tool_.messages, Messages{});
}

TEST_F(CacheTest, SavedHashesAreReusedAndChangedFilesRecomputed) {
    auto a = file("a", 10, 1000);
    auto b = file("b", 10, 1000);
    auto c = file("c", 20, 1000);
    auto a_hashed = a;
    a_hashed.hash = "hash-a";
    auto b_hashed = b;
    b_hashed.hash = "hash-b";
    auto c_hashed = c;
    c_hashed.hash = "hash-c";
    save({a_hashed, b_hashed, c_hashed});

    // b changed its modification time since it was cached; c its size.
    b.modified_date = 2000;
    // Only the entries change; on disk b still has time 1000 and c still has 20 bytes. Records are
    // thus judged against the search's entries, not against the files.
    auto c_now = c;
    c_now.size = 21;
    auto [loaded, cached, to_check] = load_and_split_cache_generalized_by_size<TestEntry>(
        NAME, true, by_size({a, b, c_now}), tool_);
    EXPECT_EQ(cached, by_size({a_hashed}));
    EXPECT_EQ(to_check, by_size({b, c_now}));
    EXPECT_EQ(loaded, by_size({a_hashed}));  // outdated records are dropped
    // Three records were saved and one is reported, so the count is taken after outdated ones are
    // dropped. U+2068 and U+2069 are the bidirectional isolates around the inserted number.
    EXPECT_THAT(tool_.messages.infos, ::testing::Contains("Properly loaded \u2068"
                                                          "1\u2069 cache entries."));
}

TEST_F(CacheTest, UseCacheOffReadsNothing) {
    auto a = file("a", 10, 1000);
    auto hashed = a;
    hashed.hash = "h";
    save({hashed});
    // The saved record matches a in path, time and size, so only the false argument keeps it from
    // being reused.
    auto [loaded, cached, to_check] =
        load_and_split_cache_generalized_by_size<TestEntry>(NAME, false, by_size({a}), tool_);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(cached.empty());
    EXPECT_EQ(to_check, by_size({a}));
    EXPECT_TRUE(tool_.messages.infos.empty());
}

TEST_F(CacheTest, BrokenBinaryFilesWarnAndCountAsEmpty) {
    auto a = file("a", 10, 1000);
    // A file starts with its record count. The second text promises two records and ends after the
    // first path. The last one is complete apart from its path: count 1, length 2, the bad bytes,
    // then zeros for time, size and an empty hash.
    const std::string contents[] = {
        std::string(),                                   // 0 bytes: the count is missing
        std::string("\x02\x02/a", 4),                    // record cut short
        std::string("\xFE", 1),                          // bad varint
        std::string("\x01\x02\xC3\x28\x00\x00\x00", 7),  // path not UTF-8
    };
    for (const std::string& bytes : contents) {
        std::ofstream(cache_file(), std::ios::binary) << bytes;
        // A fresh object for each content, so that the count of one warning below covers this load
        // alone.
        CommonToolData tool(ToolType::Duplicate);
        auto [loaded, cached, to_check] =
            load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool);
        EXPECT_TRUE(loaded.empty());
        EXPECT_EQ(to_check, by_size({a}));
        ASSERT_EQ(tool.messages.warnings.size(), 1u);
        EXPECT_THAT(tool.messages.warnings[0], HasSubstr("Failed to load data from cache file"));
        EXPECT_THAT(tool.messages.warnings[0], HasSubstr(cache_file().string()));
    }
}

TEST_F(CacheTest, CountZeroLoadsNothingAndTrailingBytesAreIgnored) {
    // The length 8 keeps the leading zero byte, which is the record count; the seven letters
    // behind it are never decoded.
    std::ofstream(cache_file(), std::ios::binary) << std::string("\x00garbage", 8);
    auto [messages, list] = load_cache_from_file_generalized<TestEntry>(
        NAME, true, [](const std::string&) { return std::optional<cache_detail::Validity>{}; });
    // An empty cache is a valid one: the list is present with no elements.
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
    EXPECT_THAT(messages.infos, ::testing::ElementsAre("Properly loaded \u2068"
                                                       "0\u2069 cache entries."));
}

TEST_F(CacheTest, JsonTwinIsReadOnlyWhenTheBinaryFileIsMissing) {
    auto a = file("a", 10, 1000);
    auto hashed = a;
    hashed.hash = "h";
    save({hashed}, /*json=*/true);
    fs::path json = cache_file("cache_duplicates_Blake3_120.json");
    ASSERT_TRUE(fs::exists(json));
    std::string text;
    // The array is written on a single line, so one getline takes all of it. The text is reused
    // below as the valid part of a broken file.
    std::getline(std::ifstream(json), text);
    EXPECT_EQ(text, "[{\"path\":\"" + a.path.string() +
                        "\",\"modified_date\":1000,\"size\":10,\"hash\":\"h\"}]");
    // With the binary file gone, the load has to turn to the JSON one.
    fs::remove(cache_file());
    auto [loaded, cached, to_check] =
        load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool_);
    EXPECT_EQ(cached, by_size({hashed}));
    EXPECT_TRUE(to_check.empty());

    // The first text still holds a's valid record, so an empty cached result shows that the file
    // is refused as a whole. The second names path twice, and the third lacks modified_date.
    const std::string broken[] = {
        text + " x",  // something after the array
        "[{\"path\":\"/a\",\"path\":\"/b\",\"modified_date\":1,\"size\":1,\"hash\":\"\"}]",
        "[{\"path\":\"/a\",\"size\":1,\"hash\":\"\"}]",  // key missing
    };
    for (const std::string& content : broken) {
        std::ofstream(json) << content;
        CommonToolData tool(ToolType::Duplicate);
        auto [l, c, t] =
            load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool);
        EXPECT_TRUE(c.empty()) << content;
        ASSERT_EQ(tool.messages.warnings.size(), 1u) << content;
        EXPECT_THAT(tool.messages.warnings[0], HasSubstr("Failed to load data from json cache"));
    }
}

TEST_F(CacheTest, ACorruptBinaryFileIsNotReplacedByItsJsonTwin) {
    auto a = file("a", 10, 1000);
    auto hashed = a;
    hashed.hash = "h";
    save({hashed}, /*json=*/true);
    // The JSON file from save() still holds a usable record for a. It must stay unread, since the
    // choice depends on the binary file existing, not on whether it decodes.
    std::ofstream(cache_file(), std::ios::binary) << std::string("\xFE", 1);
    auto [loaded, cached, to_check] =
        load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool_);
    EXPECT_TRUE(cached.empty());
    EXPECT_EQ(to_check, by_size({a}));
    ASSERT_EQ(tool_.messages.warnings.size(), 1u);
    EXPECT_THAT(tool_.messages.warnings[0], HasSubstr("Failed to load data from cache file"));
}

TEST_F(CacheTest, PruningDropsVanishedFilesOnlyWhenDue) {
    auto a = file("a", 10, 1000);
    auto gone = file("gone", 10, 1000);
    save({a, gone});
    fs::remove(gone.path);

    // Not due: the record of the vanished file survives (it is outside this search).
    update_cleaning_timestamp(NAME);
    auto [loaded1, c1, t1] =
        load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool_);
    // operator[] adds an empty list for a missing size, so a lost group shows up as a count of 0
    // here.
    EXPECT_EQ(loaded1[10].size(), 2u);

    // Due (no record for this cache file): the vanished file's entry is dropped and the
    // schedule updated.
    fs::remove(cache_file(CLEANING_TIMESTAMPS_FILE));
    auto [loaded2, c2, t2] =
        load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool_);
    EXPECT_EQ(loaded2, by_size({a}));
    // False now, although the record file was removed above: the load itself entered the new
    // cleaning time.
    EXPECT_FALSE(should_clean_cache(NAME));

    // Pruning switched off: the schedule is consulted but neither pruning nor an update runs.
    save({a, gone});
    // The time entered by the previous load has to go, or cleaning would not be due and the switch
    // below would decide nothing.
    fs::remove(cache_file(CLEANING_TIMESTAMPS_FILE));
    tool_.prune_vanished_cache_entries = false;
    auto [loaded3, c3, t3] =
        load_and_split_cache_generalized_by_size<TestEntry>(NAME, true, by_size({a}), tool_);
    EXPECT_EQ(loaded3[10].size(), 2u);
    EXPECT_FALSE(fs::exists(cache_file(CLEANING_TIMESTAMPS_FILE)));
}

TEST_F(CacheTest, SaveSkipsSmallEntriesButCountsThemAll) {
    auto small = file("small", 5, 1000);
    auto big = file("big", 50, 1000);
    // The limit of 10 leaves out the 5-byte entry, yet the message reports 2, the number of
    // entries handed in.
    Messages m = save_cache_to_file_generalized<TestEntry>(NAME, by_path({small, big}), false, 10);
    EXPECT_THAT(m.infos, ::testing::ElementsAre("Properly saved to file \u2068"
                                                "2\u2069 cache entries."));
    // The callback knows no path, and big is still returned: a record the search says nothing
    // about is not treated as outdated.
    auto [messages, list] = load_cache_from_file_generalized<TestEntry>(
        NAME, false, [](const std::string&) { return std::optional<cache_detail::Validity>{}; });
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, std::vector<TestEntry>{big});
}

TEST_F(CacheTest, FailedSaveKeepsThePreviousFile) {
    auto a = file("a", 10, 1000);
    save({a});
    std::string before;
    // Reads up to the first zero byte. In this file that is the last byte, the length of a's empty
    // hash: 1000 is stored as FB E8 03 and 10 as 0A.
    std::getline(std::ifstream(cache_file(), std::ios::binary), before, '\0');
    // A record the codec cannot write (its hash is not text) fails the whole save.
    TestEntry bad{fs::path("/tmp/b"), 1, 1, "\xFF"};
    // JSON is requested as well, so the check below can show that a failed binary save holds back
    // the twin too.
    Messages m = save_cache_to_file_generalized<TestEntry>(NAME, by_path({a, bad}), true, 0);
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_THAT(m.warnings[0], HasSubstr("text contains invalid UTF-8 characters"));
    EXPECT_THAT(m.warnings[0], HasSubstr(cache_file().string()));
    EXPECT_TRUE(m.infos.empty());
    std::string after;
    std::getline(std::ifstream(cache_file(), std::ios::binary), after, '\0');
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(cache_file("cache_duplicates_Blake3_120.json")));
    // No temporary files are left behind.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cache_.path())) {
        ++count;
    }
    // The one entry is the earlier cache file. No load has run in this test, so no cleaning record
    // has been added either.
    EXPECT_EQ(count, 1u);
}

// A file whose name is not UTF-8 is left uncached: the cache holds text, and the name repaired
// would stand for the file that really holds U+FFFD, whose digest it would then be given.
TEST_F(CacheTest, ANameThatIsNotTextIsLeftUncachedAndNeverTakesAnothersRecord) {
    // A lone E9 is an unfinished UTF-8 sequence, while EF BF BD is U+FFFD properly encoded: two
    // different files that a repaired name would merge.
    auto bad = file("raw\xE9", 10, 1000);
    auto real = file("raw\xEF\xBF\xBD", 10, 1000);
    bad.hash = "of-the-bad-byte";
    real.hash = "of-the-real-character";
    // save() expects no warning, so a bad path is passed over quietly, whereas a bad hash fails
    // the whole save.
    save({bad, real});
    // With the hashes cleared, as the walk would give them, a hash in the result can only come
    // from the cache.
    bad.hash.clear();
    real.hash.clear();
    auto [loaded, cached, to_check] = load_and_split_cache_generalized_by_size<TestEntry>(
        NAME, true, by_size({bad, real}), tool_);
    ASSERT_EQ(cached[10].size(), 1u);
    EXPECT_EQ(cached[10][0].path, real.path);
    EXPECT_EQ(cached[10][0].hash, "of-the-real-character");
    EXPECT_EQ(to_check, by_size({bad}));
}
TEST_F(CacheTest, SavedFilesArePrivateAndPlantedLinksAreReplacedNotFollowed) {
    auto a = file("a", 10, 1000);
    fs::path victim = files_.path() / "victim";
    write_file(victim, 3);
    fs::create_symlink(victim, cache_file());
    save({a});
    // The three bytes are untouched, so the save did not write through the link; a file of its own
    // took the link's place.
    EXPECT_EQ(fs::file_size(victim), 3u);
    EXPECT_FALSE(fs::is_symlink(cache_file()));
    // status() follows links, so the symlink check before it is needed to know that these are the
    // permissions of the cache file itself.
    EXPECT_EQ(fs::status(cache_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CacheTest, PathVariantSplitsAndSaveAndConnectReplacesByKey) {
    auto a = file("a", 10, 1000);
    auto b = file("b", 10, 1000);
    auto a_old = a;
    a_old.hash = "old";
    save({a_old});
    // This variant takes no switch for cache use; it reads cache_enabled from the tool data, as
    // the end of the test shows.
    auto [loaded, cached, to_check] =
        load_and_split_cache_generalized_by_path<TestEntry>(NAME, by_path({a, b}), tool_);
    EXPECT_EQ(cached, by_path({a_old}));
    EXPECT_EQ(to_check, by_path({b}));

    auto a_new = a;
    a_new.hash = "new";
    auto b_new = b;
    b_new.hash = "b";
    // loaded still holds a with the hash "old". The new results go over it by path key, so "new"
    // replaces "old" and b is added.
    save_and_connect_cache_generalized_by_path<TestEntry>(NAME, {a_new, b_new}, loaded, tool_);
    auto [l2, c2, t2] =
        load_and_split_cache_generalized_by_path<TestEntry>(NAME, by_path({a, b}), tool_);
    EXPECT_EQ(c2, by_path({a_new, b_new}));

    CommonToolData off(ToolType::SimilarImages);
    off.cache_enabled = false;
    // A matching record for a is on disk, so the empty result comes from the disabled cache alone.
    auto [l3, c3, t3] =
        load_and_split_cache_generalized_by_path<TestEntry>(NAME, by_path({a}), off);
    EXPECT_TRUE(c3.empty());
    EXPECT_EQ(t3, by_path({a}));
}

}  // namespace
}  // namespace tovra::finder
