/*
 * Checks how the process-wide config and cache folders are picked from environment variables, and
 * how cache files are then opened in them. The chosen folders are shared state that may be set
 * once per process, so the fixture clears them before and after each of its tests. A test puts the
 * variables in place first, then calls set_config_cache_path and compares the messages it returns
 * with the folders get_config_cache_path hands back. The two tests outside the fixture need no
 * stored folders: they work on a plain name or on a folder passed in directly.
 */
#include "engine/duplicates/core/common/ConfigCachePath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/tests/TempDir.h"
#include "engine/duplicates/core/tests/FinderTestUtil.h"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using ::testing::HasSubstr;

class ConfigCachePathTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_config_cache_path_for_tests(); }
    void TearDown() override { reset_config_cache_path_for_tests(); }
    base::TempDir dir_;
};

TEST_F(ConfigCachePathTest, DefaultFolderLiesUnderTheCacheBaseAndIsPrivate) {
    ScopedEnv config("TOVRA_FINDER_CONFIG_DIR", "   ");  // only spaces: unset
    ScopedEnv cache("TOVRA_FINDER_CACHE_DIR", std::nullopt);
    ScopedEnv base("TOVRA_CACHE_DIR", dir_.path().string());
    auto result = set_config_cache_path("finder");
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_FALSE(result.config_folder_overridden);
    // The temporary folder holds no "finder" yet, so the set call itself has to create it; the
    // permission check below relies on that.
    EXPECT_FALSE(result.default_cache_folder_existed);
    auto folders = get_config_cache_path();
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->cache_folder, dir_.path() / "finder");
    // Masking with perms::all keeps just the read, write and execute bits; equality with owner_all
    // means group and others get none of them.
    EXPECT_EQ(fs::status(folders->cache_folder).permissions() & fs::perms::all,
              fs::perms::owner_all);
    ASSERT_EQ(result.infos.size(), 1u);
    EXPECT_THAT(result.infos[0], HasSubstr("cache folder set to"));
}

TEST_F(ConfigCachePathTest, OverridesWinAndBadOnesFallBackWithAWarning) {
    fs::path good = dir_.path() / "over";
    fs::create_directory(good);
    fs::path file = dir_.path() / "file";
    // A regular file at the config path exists but cannot serve as a folder, which forces the
    // fallback.
    test::write_file(file, 1);
    // The spaces around the path are dropped before use: the expected warning quotes the path
    // without them.
    ScopedEnv config("TOVRA_FINDER_CONFIG_DIR", " " + file.string() + " ");
    // This detour names the same folder as good, so the stored path has to be the resolved one to
    // equal fs::canonical(good) below.
    ScopedEnv cache("TOVRA_FINDER_CACHE_DIR", good.string() + "/../over");
    ScopedEnv base("TOVRA_CACHE_DIR", (dir_.path() / "base").string());
    auto result = set_config_cache_path("finder");
    // The flag is true although the folder was rejected: it tells that an override was given, not
    // that it is in use.
    EXPECT_TRUE(result.config_folder_overridden);
    EXPECT_TRUE(result.cache_folder_overridden);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0], "Config folder \"" + file.string() +
                                      "\" is not a directory, using default folder \"" +
                                      (dir_.path() / "base" / "finder").string() + "\"");
    auto folders = get_config_cache_path();
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->cache_folder, fs::canonical(good));
    // Each folder falls back on its own; the rejected config path leaves the cache override in
    // force.
    EXPECT_EQ(folders->config_folder, dir_.path() / "base" / "finder");
}

TEST_F(ConfigCachePathTest, NoFolderAtAllSwitchesCachingOff) {
    ScopedEnv config("TOVRA_FINDER_CONFIG_DIR", std::nullopt);
    ScopedEnv cache("TOVRA_FINDER_CACHE_DIR", std::nullopt);
    ScopedEnv base("TOVRA_CACHE_DIR", std::nullopt);
    // An empty HOME counts as no home, so no default base folder can be built from it.
    ScopedEnv home("HOME", "");
    auto result = set_config_cache_path("finder");
    EXPECT_THAT(result.warnings, ::testing::ElementsAre("Cannot set config/cache path - config "
                                                        "and cache will not be used."));
    EXPECT_FALSE(get_config_cache_path().has_value());
    std::vector<std::string> warnings;
    // Without stored folders the open call yields nothing and stays silent, since the set call has
    // already warned once.
    EXPECT_FALSE(open_cache_folder("x.bin", true, false, warnings).has_value());
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ConfigCachePathTest, SettingTwiceOrReadingFirstIsAProgrammingError) {
    // In this style the child process runs the test again from its start up to the death
    // statement, so the second check below also has the first set call behind it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(get_config_cache_path(), "Cannot fail if set_config_cache_path was called before");
    ScopedEnv base("TOVRA_CACHE_DIR", dir_.path().string());
    (void)set_config_cache_path("finder");
    EXPECT_DEATH(set_config_cache_path("finder"), "Cannot set config/cache path twice");
}

TEST(CacheFileNamesTest, JsonTwinReplacesOnlyALowerCaseBinSuffix) {
    EXPECT_EQ(json_cache_name("cache_duplicates_Blake3_120.bin"),
              "cache_duplicates_Blake3_120.json");
    // The suffix is matched by case, so an upper-case one is kept and .json is appended.
    EXPECT_EQ(json_cache_name("x.BIN"), "x.BIN.json");
    EXPECT_EQ(json_cache_name("bin"), "bin.json");
    EXPECT_EQ(json_cache_name(".bin"), ".json");
}

TEST(CacheFileNamesTest, LoadingFallsBackToTheJsonTwinOnly) {
    base::TempDir dir;
    std::vector<std::string> warnings;
    EXPECT_FALSE(open_cache_folder_in(dir.path(), "x.bin", false, true, warnings));
    test::write_file(dir.path() / "x.json", 2);
    auto files = open_cache_folder_in(dir.path(), "x.bin", false, true, warnings);
    ASSERT_TRUE(files);
    EXPECT_FALSE(files->binary);
    EXPECT_TRUE(files->json);
    // x.json is still there, but with the fourth argument false the JSON twin is not accepted, so
    // nothing is returned.
    EXPECT_FALSE(open_cache_folder_in(dir.path(), "x.bin", false, false, warnings));
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace tovra::finder
