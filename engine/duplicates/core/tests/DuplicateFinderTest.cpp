/*
 * Runs whole duplicate searches over real files and checks the groups, the counters, the caches
 * and what happens to the files afterwards. FileTree builds random content and works out the
 * expected groups by reading every file, and found_groups brings a finder's result into the same
 * shape so the two can be compared. The fixture points the cache at a temporary folder, so several
 * finders within one test share what earlier ones stored. The remaining tests need no search: they
 * check the stored forms of an entry, the hard link filter and the reference folder rule on
 * hand-made lists.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "FinderTestUtil.h"
#include "base/tests/TempDir.h"
#include "engine/duplicates/core/common/ConfigCachePath.h"
#include "engine/duplicates/core/common/cache/CacheCodec.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"
#include "nlohmann/json.hpp"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Reads in one go into a buffer of the file's size, then cuts it to the bytes really read, so a
// short read does not leave zero padding.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string bytes(fs::file_size(p), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// An existing file is truncated and rewritten in place, so it keeps its inode; the cache test
// below relies on that. The temporary stream closes at the end of the statement, so the bytes are
// written before the next step.
void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A tree of random files with copies, same-size decoys that differ in the middle or in the last
// byte, empty files, hard links and a reference folder.
struct FileTree {
    // The standard fixes the sequence of mt19937, so the same seed gives the same random draws in
    // each run.
    explicit FileTree(const fs::path& root, unsigned seed) : root(root) {
        std::mt19937 random(seed);
        auto content = [&](std::size_t size) {
            std::string s(size, '\0');
            for (auto& c : s)
                c = static_cast<char>(random());
            return s;
        };
        const std::size_t sizes[] = {0, 1, 100, 4096, 8191, 8192, 8193, 10'000, 65'536, 300'000};
        // One counter serves all folders, so no two generated files share a name and none
        // overwrites another.
        int n = 0;
        auto file = [&](const std::string& folder) {
            return root / folder / ("f" + std::to_string(n++) + ".bin");
        };
        for (std::size_t size : sizes) {
            // Three independent contents per size put files that differ from the first bytes on
            // next to true copies. At size 0 the three sets are all equal and merge into one
            // group.
            for (int copy_set = 0; copy_set < 3; ++copy_set) {
                std::string base = content(size);
                // One to three copies; with three, the first and last go to b and the second to
                // a/deep/er, so groups span folders and also lie within one.
                int copies = 1 + static_cast<int>(random() % 3);
                for (int c = 0; c < copies; ++c) {
                    put(file(c % 2 ? "a/deep/er" : "b"), base);
                }
                // Below size 3 the two decoys would change the same byte: at size 2, both 2 / 2
                // and 2 - 1 are index 1. At size 100 they change bytes 50 and 99.
                if (size > 2) {
                    std::string middle = base, end = base;
                    // An XOR with a nonzero value cannot leave the byte as it was, so each decoy
                    // surely differs from base.
                    middle[size / 2] ^= 0x55;
                    end[size - 1] ^= 0x01;
                    put(file("c"), middle);
                    put(file("c"), end);
                    // The second copy of this decoy forms a group of its own, so one size can hold
                    // several groups.
                    put(file("d"), end);
                }
            }
        }
        // Two names for one file, and a reference copy of something that also lies elsewhere.
        std::string linked = content(5000);
        put(root / "b/link-a.bin", linked);
        // These two names form a group when every path counts, and none when one path per inode is
        // kept.
        fs::create_hard_link(root / "b/link-a.bin", root / "a/link-b.bin");
        std::string original = content(7000);
        put(root / "ref/original.bin", original);
        put(root / "b/copy-of-original.bin", original);
        put(root / "c/copy2-of-original.bin", original);
        // No other file has 7001 bytes, so this reference file must not show up in any result.
        put(root / "ref/alone.bin", content(7001));
    }

    // Groups of equal content per size, sorted, from reading every file.
    std::set<std::vector<std::string>> oracle(bool one_per_inode) const {
        // The full bytes are the key, so the expected groups do not depend on any hash.
        std::map<std::pair<std::size_t, std::string>, std::vector<std::string>> by_content;
        std::set<std::pair<dev_t, ino_t>> seen;
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_regular_file())
                files.push_back(e.path());
        }
        // Directory iteration has no fixed order. Sorting decides which name of a hard-linked file
        // stays: a/link-b.bin comes before b/link-a.bin, and the finder has to make the same
        // choice.
        std::sort(files.begin(), files.end());
        for (const auto& p : files) {
            struct stat st {};
            ::stat(p.c_str(), &st);
            // The insert fails for an inode already met, so later names of the same file are
            // skipped.
            if (one_per_inode && !seen.insert({st.st_dev, st.st_ino}).second)
                continue;
            std::string bytes = read_all(p);
            by_content[{bytes.size(), bytes}].push_back(p.string());
        }
        std::set<std::vector<std::string>> groups;
        for (auto& [key, list] : by_content) {
            if (list.size() >= 2) {
                // Sorted again as strings, since paths compare by component and strings by raw
                // bytes; found_groups uses the string order too.
                std::sort(list.begin(), list.end());
                groups.insert(list);
            }
        }
        return groups;
    }
    fs::path root;
};

// Flattens the groups, which are stored per size, into a set of sorted path lists, so neither the
// order of groups nor the order within them affects the comparison.
std::set<std::vector<std::string>> found_groups(const DuplicateFinder& finder) {
    std::set<std::vector<std::string>> groups;
    for (const auto& [size, list] : finder.hash_groups) {
        for (const auto& group : list) {
            std::vector<std::string> paths;
            for (const auto& e : group) {
                // The map key has to agree with the size recorded in each entry below it.
                EXPECT_EQ(e.size, size);
                paths.push_back(e.path);
            }
            std::sort(paths.begin(), paths.end());
            groups.insert(paths);
        }
    }
    return groups;
}

class DuplicateFinderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops a cache path left by an earlier test before a new one is chosen. The members are
        // built before SetUp runs, so the environment variable already names the temporary folder
        // here.
        reset_config_cache_path_for_tests();
        set_config_cache_path("finder");
    }
    // Otherwise the next test could keep using a cache folder that is deleted together with this
    // fixture.
    void TearDown() override { reset_config_cache_path_for_tests(); }

    // Create the files under t before calling this: the path is checked at once, and a missing one
    // gives a warning, which the check on errors below does not catch.
    DuplicateFinder finder(CheckingMethod method, HashType type = HashType::Blake3) {
        DuplicateFinder f(DuplicateSearchParameters{0, 0, method, type, true, false});
        EXPECT_TRUE(
            f.common_data.directories.set_included_paths({dir_.path() / "t"}).errors.empty());
        return f;
    }

    // Declared before env_, which reads its path while being constructed; members are built in
    // declaration order.
    base::TempDir cache_;
    ScopedEnv env_{"TOVRA_FINDER_CACHE_DIR", cache_.path().string()};
    base::TempDir dir_;
    // Shared with each search, so a test can ask for a stop by storing true before or during the
    // run.
    StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(DuplicateFinderTest, ContentGroupsEqualBruteForceForEveryHasherAndCacheState) {
    FileTree tree(dir_.path() / "t", 1);
    // Indexed by the bool below: 0 holds the groups over all paths, 1 those with one path per
    // inode.
    const std::set<std::vector<std::string>> oracles[] = {tree.oracle(false), tree.oracle(true)};
    for (auto type : {HashType::Blake3, HashType::Crc32, HashType::Xxh3}) {
        for (int run = 0; run < 2; ++run) {  // first run fills the caches, second reads them
            SCOPED_TRACE(std::string(hash_type_name(type)) + " run " + std::to_string(run));
            // The second pass already meets the cache of the first, so entries stored while all
            // paths counted must also serve a search that keeps one path per inode.
            for (bool per_inode : {false, true}) {
                auto f = finder(CheckingMethod::Hash, type);
                f.common_data.one_path_per_inode = per_inode;
                f.search(stop_, nullptr);
                EXPECT_FALSE(f.common_data.search_was_stopped);
                const auto& oracle = oracles[per_inode];
                EXPECT_EQ(found_groups(f), oracle);
                EXPECT_TRUE(f.common_data.messages.warnings.empty());
                std::uint64_t duplicates = 0, wasted = 0;
                for (const auto& g : oracle) {
                    // One file of each group counts as the original. Three equal files of 100
                    // bytes make 2 duplicates and 200 wasted bytes.
                    duplicates += g.size() - 1;
                    wasted += (g.size() - 1) * fs::file_size(g.front());
                }
                EXPECT_EQ(f.information.hash_duplicate_count, duplicates);
                EXPECT_EQ(f.information.hash_wasted_bytes, wasted);
            }
        }
        EXPECT_TRUE(fs::exists(cache_.path() / prehash_cache_file_name()));
        EXPECT_TRUE(fs::exists(cache_.path() / full_hash_cache_file_name(type)));
    }
}

TEST_F(DuplicateFinderTest, CachedDigestOfAFileRewrittenWithinItsSecondIsNotTrusted) {
    put(dir_.path() / "t/a", std::string(9000, 'a'));
    put(dir_.path() / "t/b", std::string(9000, 'a'));
    auto f = finder(CheckingMethod::Hash);
    // This search stores the digests that the next two can load.
    f.search(stop_, nullptr);
    ASSERT_EQ(f.information.hash_group_count, 1u);
    auto again = finder(CheckingMethod::Hash);
    again.search(stop_, nullptr);
    EXPECT_EQ(again.information.hash_group_count, 1u);
    // Shows that the digests really came from the cache; without this, the last check could pass
    // merely because nothing had been loaded.
    EXPECT_NE(
        std::find(again.common_data.messages.infos.begin(), again.common_data.messages.infos.end(),
                  "Properly loaded \u2068"
                  "2\u2069 cache entries."),
        again.common_data.messages.infos.end());

    // Other bytes, same size, the whole-second time put back: only the finer stamp tells.
    struct stat st {};
    ::stat((dir_.path() / "t/b").c_str(), &st);
    // The path, inode and size stay the same, so none of them gives the change away.
    put(dir_.path() / "t/b", std::string(9000, 'b'));
    // The first element is the access time, the second the modification time, here the old second
    // with 0 nanoseconds. The change time cannot be set this way; the call itself moves it to the
    // present.
    struct timespec times[2] = {{st.st_mtim.tv_sec, 0}, {st.st_mtim.tv_sec, 0}};
    ::utimensat(AT_FDCWD, (dir_.path() / "t/b").c_str(), times, 0);
    auto rewritten = finder(CheckingMethod::Hash);
    rewritten.search(stop_, nullptr);
    // A stale digest for b would still equal that of a and report one group.
    EXPECT_EQ(rewritten.information.hash_group_count, 0u);
}

TEST_F(DuplicateFinderTest, ReferenceFolderTurnsGroupsIntoPairs) {
    FileTree tree(dir_.path() / "t", 2);
    auto f = finder(CheckingMethod::Hash);
    // The folder lies inside t, which is already included; its files are still searched but now
    // act as originals.
    f.common_data.directories.process_paths({dir_.path() / "t/ref"}, true, false);
    f.search(stop_, nullptr);
    ASSERT_TRUE(f.common_data.reference_folders_in_use);
    EXPECT_TRUE(f.hash_groups.empty());
    // The tree holds many groups, but only the one with a member under ref survives, and
    // ref/alone.bin has no copy.
    ASSERT_EQ(f.referenced_hash_groups.size(), 1u);
    const auto& pairs = f.referenced_hash_groups.at(7000);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first.path, dir_.path() / "t/ref/original.bin");
    EXPECT_EQ(pairs[0].second.size(), 2u);
    EXPECT_EQ(f.information.hash_duplicate_count, 2u);
    // Two copies of 7000 bytes; the reference file itself is not counted as wasted.
    EXPECT_EQ(f.information.hash_wasted_bytes, 14'000u);
}

TEST_F(DuplicateFinderTest, StopBeforeSearchSkipsEverything) {
    put(dir_.path() / "t/a", "same");
    put(dir_.path() / "t/b", "same");
    stop_->store(true);
    auto f = finder(CheckingMethod::Hash);
    // With a deleting mode set, the surviving file shows that a stopped search skips the deletion
    // step too.
    f.common_data.deletion_mode = DeletionMode::DeleteAll;
    f.search(stop_, nullptr);
    EXPECT_TRUE(f.common_data.search_was_stopped);
    EXPECT_TRUE(f.hash_groups.empty());
    EXPECT_TRUE(fs::exists(dir_.path() / "t/a"));
}

TEST_F(DuplicateFinderTest, SizeAndNameMethods) {
    put(dir_.path() / "t/x/Report.PDF", std::string(10, 'a'));
    put(dir_.path() / "t/y/report.pdf", std::string(10, 'b'));
    put(dir_.path() / "t/z/report.pdf", std::string(11, 'c'));
    // Shares neither size nor name with the others, so it must be absent from every group below.
    put(dir_.path() / "t/ten", std::string(20, 'd'));

    auto by_size = finder(CheckingMethod::Size);
    by_size.search(stop_, nullptr);
    ASSERT_EQ(by_size.size_groups.size(), 1u);
    EXPECT_EQ(by_size.size_groups.at(10).size(), 2u);
    // The two 10-byte files differ in content, but this method compares sizes alone, so one of
    // them counts as wasted.
    EXPECT_EQ(by_size.information.size_wasted_bytes, 10u);

    auto by_name = finder(CheckingMethod::Name);
    by_name.search(stop_, nullptr);
    ASSERT_EQ(by_name.name_groups.size(), 1u);
    // Keys are lower-cased, so Report.PDF joins the other two; the entries keep their own paths.
    EXPECT_EQ(by_name.name_groups.at("report.pdf").size(), 3u);
    EXPECT_EQ(by_name.information.name_duplicate_count, 2u);

    auto sensitive = finder(CheckingMethod::Name);
    sensitive.params.case_sensitive_names = true;
    sensitive.search(stop_, nullptr);
    EXPECT_EQ(sensitive.name_groups.size(), 1u);
    // Report.PDF now stands alone under its own key, and a group needs at least two files.
    EXPECT_EQ(sensitive.name_groups.at("report.pdf").size(), 2u);

    auto size_name = finder(CheckingMethod::SizeName);
    size_name.search(stop_, nullptr);
    ASSERT_EQ(size_name.size_name_groups.size(), 1u);
    // The 11-byte report.pdf has the right name but the wrong size and drops out.
    EXPECT_EQ(size_name.size_name_groups.begin()->first,
              (std::pair<std::uint64_t, std::string>{10, "report.pdf"}));
    EXPECT_EQ(size_name.information.size_wasted_bytes, 10u);

    // Full Unicode lower-casing, final sigma included.
    EXPECT_EQ(name_key(FileEntry{.path = "/x/ΟΔΟΣ", .size = 1}, false), "οδος");
    // A dot is case-ignorable: the sigma before ".txt" is not word-final.
    EXPECT_EQ(name_key(FileEntry{.path = "/x/ΟΔΟΣ.txt", .size = 1}, false), "οδοσ.txt");
    // With the case-sensitive flag the file name is returned unchanged, still without its folder.
    EXPECT_EQ(name_key(FileEntry{.path = "/x/ΟΔΟΣ.txt", .size = 1}, true), "ΟΔΟΣ.txt");
}

TEST_F(DuplicateFinderTest, AGroupOfThousandsOfOneSizeKeepsWalkOrder) {
    // More files of one size than the grouping keeps in its first part and its first block.
    std::vector<std::string> expected;
    fs::create_directories(dir_.path() / "t/many");
    for (int i = 0; i < 8800; ++i) {
        char name[16];
        // Padding to five digits makes text order equal to counting order (f00009 before f00010),
        // so expected is already sorted.
        std::snprintf(name, sizeof name, "f%05d", i);
        expected.push_back((dir_.path() / "t/many" / name).string());
        std::ofstream(expected.back(), std::ios::binary) << 'x';
    }
    // A second size next to the large group checks that the small group does not get lost or mixed
    // into it.
    put(dir_.path() / "t/other/a", "yy");
    put(dir_.path() / "t/other/b", "zz");

    auto by_size = finder(CheckingMethod::Size);
    by_size.search(stop_, nullptr);
    ASSERT_EQ(by_size.size_groups.size(), 2u);
    std::vector<std::string> paths;
    for (const auto& entry : by_size.size_groups.at(1)) {
        paths.push_back(entry.path);
    }
    EXPECT_EQ(paths, expected);  // one folder: its files in path order
    EXPECT_EQ(by_size.size_groups.at(2).size(), 2u);
}

TEST_F(DuplicateFinderTest, DeletionModes) {
    // Same size and same fill byte, so all files made here are duplicates and differ in time
    // alone.
    auto make = [&](const std::string& name, std::time_t mtime) {
        test::write_file(dir_.path() / "t" / name, 50, mtime, 'q');
    };
    make("old", 1000);
    make("mid", 2000);
    make("new", 3000);
    auto f = finder(CheckingMethod::Hash);
    f.common_data.deletion_mode = DeletionMode::KeepNewest;
    f.search(stop_, nullptr);
    EXPECT_FALSE(fs::exists(dir_.path() / "t/old"));
    EXPECT_FALSE(fs::exists(dir_.path() / "t/mid"));
    EXPECT_TRUE(fs::exists(dir_.path() / "t/new"));

    // The first search deleted these two, so they are put back to form a full group again.
    make("old", 1000);
    make("mid", 2000);
    auto links = finder(CheckingMethod::Hash);
    links.common_data.deletion_mode = DeletionMode::HardLink;
    links.search(stop_, nullptr);
    EXPECT_TRUE(links.common_data.messages.errors.empty());
    // fs::equivalent compares device and inode, so equal content alone would not pass.
    EXPECT_TRUE(fs::equivalent(dir_.path() / "t/old", dir_.path() / "t/new"));
    EXPECT_TRUE(fs::equivalent(dir_.path() / "t/old", dir_.path() / "t/mid"));

    // A dry run touches nothing and says what it would do.
    make("solo1", 10);
    make("solo2", 20);
    auto dry = finder(CheckingMethod::Size);
    dry.common_data.deletion_mode = DeletionMode::DeleteAll;
    dry.common_data.dry_run = true;
    dry.search(stop_, nullptr);
    EXPECT_TRUE(fs::exists(dir_.path() / "t/solo1"));
    EXPECT_FALSE(dry.common_data.messages.infos.empty());
}

TEST(DuplicateEntryTest, StoredForms) {
    // 300 and 70,000 do not fit into one byte, so the stored form has to show how larger numbers
    // are written, next to small ones such as 5.
    DuplicateEntry entry{"/a", 300, 70'000, ""};
    entry.stamp = FileStamp{2, 300, 5, 6};
    std::string binary;
    {
        CacheWriter writer(binary);
        cache_encode(writer, entry);
        // Has to come before binary is compared, so that the string holds the whole entry.
        writer.flush();
    }
    // The length is passed explicitly because the form contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(binary, std::string("\x02\x2F\x61\xFB\x2C\x01\xFC\x70\x11\x01\x00\x00"
                                  "\x02\xFB\x2C\x01\x05\x06",
                                  18));
    CacheReader reader(binary);
    DuplicateEntry back;
    cache_decode(reader, back);
    EXPECT_EQ(back, entry);

    // An ordered_json keeps its keys in insertion order, so the dump can be compared as text. The
    // stamp has no object of its own; its four values follow the hash.
    nlohmann::ordered_json json = entry;
    EXPECT_EQ(json.dump(), R"({"path":"/a","modified_date":300,"size":70000,"hash":"","device":2,)"
                           R"("inode":300,"modified_ns":5,"changed_ns":6})");
    auto parse = [](const char* text) {
        return nlohmann::ordered_json::parse(text).get<DuplicateEntry>();
    };
    // Keys may come in any order, and an unknown one such as "extra" is ignored.
    EXPECT_EQ(parse(R"({"hash":"","size":70000,"extra":1,"modified_date":300,"path":"/a",)"
                    R"("changed_ns":6,"modified_ns":5,"inode":300,"device":2})"),
              entry);
    // An array has no keys, so the values must stand in the order in which the object form writes
    // them.
    EXPECT_EQ(parse(R"(["/a",300,70000,"",2,300,5,6])"), entry);
    // Without the four stamp values an entry is refused and not filled with defaults, in the array
    // form as in the object form.
    EXPECT_THROW(parse(R"(["/a",300,70000,""])"), CacheCodecError);
    EXPECT_THROW(parse(R"({"path":"/a","size":1,"hash":""})"), CacheCodecError);

    // The byte 0xFF cannot occur in UTF-8, while a Linux file name may well contain it.
    DuplicateEntry bad{fs::path(std::string("/x\xFF", 3)), 0, 0, ""};
    std::string sink;
    CacheWriter w(sink);
    // Written out instead of EXPECT_THROW because the message is checked too; ADD_FAILURE covers
    // the case where nothing is thrown.
    try {
        cache_encode(w, bad);
        ADD_FAILURE() << "encoded a path that is not UTF-8";
    } catch (const CacheCodecError& e) {
        EXPECT_STREQ(e.what(), "path contains invalid UTF-8 characters");
    }
}

TEST(DuplicateEntryTest, HardLinksKeyedByDeviceAndInode) {
    base::TempDir dir;
    put(dir.path() / "a", "x");
    fs::create_hard_link(dir.path() / "a", dir.path() / "b");
    put(dir.path() / "c", "x");
    std::vector<FileEntry> files{{dir.path() / "a", 1, 0},
                                 {dir.path() / "c", 1, 0},
                                 {dir.path() / "b", 1, 0},
                                 {dir.path() / "gone", 1, 0}};
    // b is a second name of a and drops out, while c has equal content but an inode of its own.
    // The path that does not exist has no identity to compare and is kept.
    auto kept = filter_hard_links(files);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].path, dir.path() / "a");
    EXPECT_EQ(kept[1].path, dir.path() / "c");
    EXPECT_EQ(kept[2].path, dir.path() / "gone");
}

TEST(DuplicateEntryTest, HardLinksKeepFirstPathOfEachIdentityTheWalkRead) {
    // These paths need not exist: the identity comes from the stamp in the entry, so the filter
    // can work without asking the disk.
    auto at = [](const char* path, std::uint64_t device, std::uint64_t inode) {
        DuplicateEntry e{path, 0, 1, ""};
        e.stamp = {device, inode, 0, 0};
        return e;
    };
    auto paths = [](const std::vector<DuplicateEntry>& files) {
        std::vector<std::string> out;
        for (const auto& f : files)
            out.push_back(f.path);
        return out;
    };
    struct Case {
        std::vector<DuplicateEntry> files;
        std::vector<std::string> kept;
    };
    // In the first row inode 7 stands at /z, /b and /d, and inode 9 at /a and /c. The first of
    // each remains, giving /z then /a, which is the order of the input and not alphabetical.
    const Case cases[] = {
        // The first path met stays wherever its links stand, and the order holds.
        {{at("/z", 1, 7), at("/a", 1, 9), at("/b", 1, 7), at("/c", 1, 9), at("/d", 1, 7)},
         {"/z", "/a"}},
        // One inode number on two volumes: two files.
        {{at("/x", 1, 5), at("/y", 2, 5)}, {"/x", "/y"}},
        {{at("/p", 3, 1), at("/q", 3, 2), at("/r", 3, 3)}, {"/p", "/q", "/r"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths(filter_hard_links(c.files)), c.kept);
    }
}

}  // namespace
}  // namespace tovra::finder

namespace tovra::finder {
namespace {

// Each group with both reference and other files becomes one pair. In the first, r2 replaces r1 as
// the later reference, and r1 does not appear among the others. Groups made up of references
// alone, or without any, vanish.
TEST(ReferenceRuleTest, PairsOfLastReferenceAndOthers) {
    Directories directories;
    directories.reference_folders = {"/ref"};
    auto e = [](const char* path) { return DuplicateEntry{path, 0, 1, ""}; };
    auto pairs = filter_reference_folders<DuplicateEntry>(
        directories, {{e("/ref/r1"), e("/x"), e("/ref/r2"), e("/y")},
                      {e("/ref/a"), e("/ref/b")},
                      {e("/p"), e("/q")},
                      {e("/ref/c"), e("/z")}});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first.path, "/ref/r2");
    // The other files keep the order they had in the group.
    EXPECT_EQ(pairs[0].second, (std::vector<DuplicateEntry>{e("/x"), e("/y")}));
    EXPECT_EQ(pairs[1].first.path, "/ref/c");
    EXPECT_EQ(pairs[1].second, (std::vector<DuplicateEntry>{e("/z")}));
}

}  // namespace
}  // namespace tovra::finder
