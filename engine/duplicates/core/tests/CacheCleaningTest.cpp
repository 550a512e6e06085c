/*
 * Exercises the schedule that says when a cache file is due for cleaning, the JSON record behind
 * it and the texts for file sizes. The fixture's directory is passed to the calls under test, and
 * the record file lies in it. Tests fill the record through an update or plant raw text, then ask
 * whether cleaning is due or read the text back. The current time is an argument, so results do
 * not depend on the clock.
 */
#include "engine/duplicates/core/common/cache/CacheCleaning.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/tests/TempDir.h"
#include "engine/duplicates/core/tests/FinderTestUtil.h"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;

class CacheCleaningTest : public ::testing::Test {
  protected:
    fs::path record() const { return dir_.path() / CLEANING_TIMESTAMPS_FILE; }
    // The temporary stream truncates the file and closes at the end of the statement, so the text
    // is on disk before the next call reads it.
    void write_record(const std::string& text) { std::ofstream(record()) << text; }
    std::string read_record() const {
        std::ostringstream out;
        // A missing or empty record inserts no characters, so the result is an empty string, not
        // an error.
        out << std::ifstream(record()).rdbuf();
        return out.str();
    }
    base::TempDir dir_;
};

TEST_F(CacheCleaningTest, CleaningIsDueFromSevenDaysOn) {
    const uint64_t last = 1'700'000'000;
    update_cleaning_timestamp_in(dir_.path(), "a.bin", last);
    struct Case {
        uint64_t now;
        bool due;
    };
    // The bound is inclusive: an age of exactly the interval is due, one second less is not. For
    // last - 100, a plain unsigned now - last would wrap to a huge age and report due.
    const Case cases[] = {
        {last + CACHE_CLEANING_INTERVAL_SECONDS, true},
        {last + CACHE_CLEANING_INTERVAL_SECONDS - 1, false},
        {last, false},
        {last - 100, false},  // a record dated in the future counts as just cleaned
    };
    for (const Case& c : cases) {
        EXPECT_EQ(should_clean_cache_in(dir_.path(), "a.bin", c.now), c.due) << c.now;
    }
    // Times are kept per name, so the entry for a.bin does nothing for other.bin.
    EXPECT_TRUE(should_clean_cache_in(dir_.path(), "other.bin", last));
}

TEST_F(CacheCleaningTest, RecordIsWrittenInTheFixedLayoutAndAppended) {
    update_cleaning_timestamp_in(dir_.path(), "a.bin", 10);
    update_cleaning_timestamp_in(dir_.path(), "b.bin", 20);
    update_cleaning_timestamp_in(dir_.path(), "a.bin", 30);
    // The third update changes a.bin's 10 to 30 in place, so it stays ahead of b.bin. Comparing
    // the whole text also pins the indentation and the absence of a final newline.
    EXPECT_EQ(read_record(),
              "{\n"
              "  \"timestamps\": [\n"
              "    {\n"
              "      \"cache_file_name\": \"a.bin\",\n"
              "      \"last_cleaned_timestamp\": 30\n"
              "    },\n"
              "    {\n"
              "      \"cache_file_name\": \"b.bin\",\n"
              "      \"last_cleaned_timestamp\": 20\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(fs::status(record()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CacheCleaningTest, UnreadableRecordsMakeCleaningDueAndAreReplaced) {
    const std::string broken[] = {
        "",
        "[]",
        "{\"timestamps\":[{\"cache_file_name\":\"a.bin\"}]}",
        "{\"timestamps\":[{\"cache_file_name\":\"a.bin\",\"last_cleaned_timestamp\":-1}]}",
        "{\"timestamps\":[{\"cache_file_name\":\"a.bin\",\"last_cleaned_timestamp\":1.5}]}",
        "{\"timestamps\":[],\"timestamps\":[]}",
        "{\"timestamps\":[{\"cache_file_name\":\"a.bin\",\"last_cleaned_timestamp\":5}]} x",
    };
    for (const std::string& text : broken) {
        write_record(text);
        // Where the text gives a.bin the time 5, accepting it would make the age one second and
        // cleaning not due. True therefore means the whole record was refused.
        EXPECT_TRUE(should_clean_cache_in(dir_.path(), "a.bin", 6)) << text;
        update_cleaning_timestamp_in(dir_.path(), "b.bin", 7);
        EXPECT_FALSE(should_clean_cache_in(dir_.path(), "b.bin", 8)) << text;
        // The update starts from an empty record and carries nothing over from the broken one.
        EXPECT_EQ(read_record().find("a.bin"), std::string::npos) << text;
    }
}

TEST_F(CacheCleaningTest, TheFirstOfTwoEqualNamesDecidesAndIsUpdated) {
    write_record(
        "{ \"timestamps\": [ {\"last_cleaned_timestamp\": 1000000, \"cache_file_name\": \"a.bin\", "
        "\"extra\": true}, {\"cache_file_name\": \"a.bin\", \"last_cleaned_timestamp\": 5} ], "
        "\"other\": 1 }");
    // By the first entry the age is 1 second, by the second 999996. Unknown keys and a different
    // key order do not spoil the record.
    EXPECT_FALSE(should_clean_cache_in(dir_.path(), "a.bin", 1000001));
    update_cleaning_timestamp_in(dir_.path(), "a.bin", 2000000);
    std::string text = read_record();
    EXPECT_NE(text.find("2000000"), std::string::npos);
    // The later twin keeps its 5: an update neither merges nor removes repeated names.
    EXPECT_NE(text.find("\"last_cleaned_timestamp\": 5"), std::string::npos);
}

TEST(CacheSizeTest, SizesInBinaryUnits) {
    base::TempDir dir;
    struct Case {
        std::size_t bytes;
        const char* text;
    };
    // 1536 / 1024 is 1.5, shown with two decimals; whole results have none, and anything below
    // 1024 stays in bytes.
    const Case cases[] = {{1536, "1.50 KiB"}, {1024, "1 KiB"}, {0, "0 B"}, {1000, "1000 B"}};
    for (const Case& c : cases) {
        fs::path p = dir.path() / std::to_string(c.bytes);
        test::write_file(p, c.bytes);
        EXPECT_EQ(get_cache_size(p), c.text);
    }
    EXPECT_EQ(get_cache_size(dir.path() / "missing"), "<unknown size>");
    // Formatted directly, which spares writing a 3 GiB file. The ull suffix matters, as 3 << 30
    // does not fit a 32-bit int.
    EXPECT_EQ(format_binary_size(3ull << 30), "3 GiB");
}

}  // namespace
}  // namespace tovra::finder
