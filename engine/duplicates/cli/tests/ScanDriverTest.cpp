/*
 * Checks the texts made from a finished scan: sizes, the table for people and the JSON document
 * for scripts. No scan runs here. Each report test fills a ScanResult by hand, wraps it in a
 * Report with the folders, the home folder and the smallest file size, and compares the output
 * with exact text or searches it. Report refers to the result by pointer, so the result has to
 * outlive it.
 */
#include "engine/duplicates/cli/ScanDriver.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovra::duplicates {
namespace {

TEST(SizeTextTest, ThreeSignificantDigitsAtMost) {
    // Units are powers of 1000. Below 100 of a unit one decimal is shown, so 99949 gives 99.9 KB;
    // from 100 on there is none, so 123456 gives 123 KB. Values past 999 TB stay in TB instead of
    // moving to a larger unit.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {99949, "99.9 KB"},
        {123456, "123 KB"},
        {2400000, "2.4 MB"},
        {1500000000, "1.5 GB"},
        {999999999999999, "1000 TB"},
        {5000000000000000, "5000 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(size_text(bytes), text) << bytes;
}

// Unlike a plan, a report adds sizes up, so the size is a parameter here, while the date is fixed
// to keep the expected lines the same.
Member member(const char* path, std::uint64_t bytes, bool keep, bool selected,
              bool removable = true) {
    Member m;
    m.path = path;
    m.bytes = bytes;
    m.modified = 1682899200;  // 2023-05-01
    m.keep = keep;
    m.selected = selected;
    m.removable = removable;
    return m;
}

TEST(ReportTest, TableShowsMarksTotalsAndNotes) {
    ScanResult result;
    result.groups.push_back(
        Group{"g_1",
              "h",
              {member("/home/u/Pictures/IMG_0001.jpg", 2400000, true, false),
               member("/home/u/Downloads/IMG_0001.jpg", 2400000, false, true)}});
    // The kept copy may itself lie in a library. Of the other two, the library copy cannot be
    // removed, and the one in /data can be but is not preselected.
    result.groups.push_back(
        Group{"g_2",
              "h2",
              {member("/home/u/A.photoslibrary/a.mov", 5000, true, false, false),
               member("/home/u/B.photoslibrary/a.mov", 5000, false, false, false),
               member("/data/a.mov", 5000, false, false)}});
    result.skipped = {"/home/u/cloud.pdf"};
    result.cancelled = true;
    Report report{false, {"/home/u", "/data"}, "/home/u", 1000000, &result};
    // The group line and the closing line count different things. "can free" covers removable
    // copies whether picked or not, so a.mov shows 5.0 KB with nothing ticked; the closing total
    // covers the picked copies, here one of 2.4 MB. The mark column shows keep, a tick, lib, or
    // nothing.
    EXPECT_EQ(print_table(report),
              "Duplicate files in ~, /data (files from 1.0 MB)\n\n"
              "IMG_0001.jpg \u00b7 2 copies \u00b7 2.4 MB   can free 2.4 MB\n"
              "  keep  ~/Pictures/IMG_0001.jpg  2023-05-01  2.4 MB\n"
              "    \u2713   ~/Downloads/IMG_0001.jpg  2023-05-01  2.4 MB\n"
              "\n"
              "a.mov \u00b7 3 copies \u00b7 5.0 KB   can free 5.0 KB\n"
              "  keep  ~/A.photoslibrary/a.mov  2023-05-01  5.0 KB\n"
              "  lib   ~/B.photoslibrary/a.mov  2023-05-01  5.0 KB\n"
              "        /data/a.mov  2023-05-01  5.0 KB\n"
              "\n"
              "1 files kept only in the cloud were left out (not downloaded).\n"
              "1 copy \u00b7 2.4 MB can go to the Trash. One copy of each file always stays.\n"
              "Scan stopped; the list may be incomplete.\n");
}

// Space that removing frees, names that cannot be offered, folders never searched and files not
// compared: each is said in the table, and the last two are warnings in the JSON document.
TEST(ReportTest, TableSaysWhatRemovingFreesAndWhatWasNotSearched) {
    ScanResult result;
    Member linked = member("/d/b.bin", 3000, false, true);
    // A second hard link elsewhere keeps the data on disk, so removing this copy frees nothing.
    linked.links = 2;
    // Not removable because of its line break, yet still counted among the group's four copies.
    Member odd = member("/d/x\ny.bin", 3000, false, false, false);
    result.groups.push_back(Group{"g_1",
                                  "h",
                                  {member("/d/a.bin", 3000, true, false), linked, odd,
                                   member("/d/c.bin", 3000, false, true)}});
    result.left_out = {
        {"/usr/share", "a system or app-data folder, never searched for duplicates"}};
    result.not_compared = {"Skipping non UTF-8 path /d/\xEF\xBF\xBD"};
    Report report{false, {"/d", "/usr/share"}, "/home/u", 1000, &result};
    // Two copies are picked but 3.0 KB is the total, because the linked copy adds nothing: 0 for
    // b.bin plus 3000 for c.bin. The line break is shown as a backslash and n, so the row stays on
    // one line.
    EXPECT_EQ(print_table(report),
              "Duplicate files in /d, /usr/share (files from 1.0 KB)\n\n"
              "a.bin \u00b7 4 copies \u00b7 3.0 KB   can free 3.0 KB (1 copy has other hard links; "
              "removing it frees no space)\n"
              "  keep  /d/a.bin  2023-05-01  3.0 KB\n"
              "    \u2713   /d/b.bin  2023-05-01  3.0 KB\n"
              "        /d/x\\ny.bin  2023-05-01  3.0 KB\n"
              "    \u2713   /d/c.bin  2023-05-01  3.0 KB\n"
              "\n"
              "/usr/share was left out: a system or app-data folder, never searched for "
              "duplicates.\n"
              "1 copy has a line break in the name; shown, but not offered for removal.\n"
              "1 file could not be compared:\n"
              "  Skipping non UTF-8 path /d/\xEF\xBF\xBD\n"
              "2 copies \u00b7 3.0 KB can go to the Trash. One copy of each file always stays.\n");
    std::string json = print_json(report);
    // The JSON carries the number of files not compared, and the folder that was left out appears
    // as a warning text.
    EXPECT_NE(json.find("\"notCompared\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"/usr/share was left out: a system"), std::string::npos) << json;

    // Every named folder left out: no claim that the folders hold no duplicates.
    ScanResult none;
    none.left_out = {{"/usr/share", "a system or app-data folder, never searched for duplicates"}};
    Report only{false, {"/usr/share"}, "/home/u", 1000, &none};
    // The sentence "No duplicates in these folders." must not appear, as nothing was searched.
    EXPECT_EQ(print_table(only),
              "Duplicate files in /usr/share (files from 1.0 KB)\n\n"
              "/usr/share was left out: a system or app-data folder, never "
              "searched for duplicates.\n");

    // A group whose other copies all have line breaks offers nothing, and says so.
    ScanResult oddOnly;
    // The one copy that is not kept cannot be removed, so the group line gives the reason in place
    // of an amount, and the closing line about the Trash is dropped.
    oddOnly.groups.push_back(Group{"g_1",
                                   "h",
                                   {member("/o/photo.jpg", 3000, true, false),
                                    member("/d/photo\n(1).jpg", 3000, false, false, false)}});
    Report oddReport{false, {"/d", "/o"}, "/home/u", 1000, &oddOnly};
    EXPECT_EQ(
        print_table(oddReport),
        "Duplicate files in /d, /o (files from 1.0 KB)\n\n"
        "photo.jpg \u00b7 2 copies \u00b7 3.0 KB   shown, not offered: names with line breaks\n"
        "  keep  /o/photo.jpg  2023-05-01  3.0 KB\n"
        "        /d/photo\\n(1).jpg  2023-05-01  3.0 KB\n"
        "\n"
        "1 copy has a line break in the name; shown, but not offered for removal.\n");
}

TEST(ReportTest, JsonOfManyGroupsIsWrittenInOrderedPartsThatMakeOneDocument) {
    ScanResult result;
    // With at most four groups in a batch, ten groups split into 4, 4 and 2.
    const std::size_t groups = 10;  // three batches of four at most
    for (std::size_t i = 0; i < groups; ++i) {
        const std::string id = "g_" + std::to_string(i);
        result.groups.push_back(
            Group{id, "h", {member("/d/a", 10, true, false), member("/d/b", 10, false, true)}});
        // Gives the second member a path of its own per group, so that a group written out of
        // order or with another's members would be noticed.
        result.groups.back().members[1].path = "/d/" + id;
    }
    Report report{false, {"/d"}, "/home/u", 1, &result};
    std::string joined;
    std::size_t parts = 0, lasts = 0;
    bool ended = false;
    // The callback gets the document piece by piece, with `last` set on the final piece. The
    // closing argument is the largest number of groups in one batch.
    write_json(
        report,
        [&](std::string_view text, bool last) {
            // Checked before `ended` is updated, so any piece that arrives after the final one
            // fails here.
            EXPECT_FALSE(ended) << "a part after the last one";
            ++parts;
            lasts += last ? 1 : 0;
            ended = last;
            joined += text;
        },
        4);
    EXPECT_TRUE(ended);
    EXPECT_EQ(lasts, 1u);
    EXPECT_EQ(parts, 5u);  // the head, three batches, the end
    // The pieces joined together must equal the document written in one go, byte for byte;
    // splitting is not allowed to change separators.
    EXPECT_EQ(joined, print_json(report));
    const auto doc = nlohmann::json::parse(joined);
    ASSERT_EQ(doc["groups"].size(), groups);
    for (std::size_t i = 0; i < groups; ++i) {
        EXPECT_EQ(doc["groups"][i]["id"], "g_" + std::to_string(i));
        EXPECT_EQ(doc["groups"][i]["members"][1]["path"], "/d/g_" + std::to_string(i));
    }
    // One picked copy in each group, so the count equals the number of groups.
    EXPECT_EQ(doc["selectedCopies"], groups);
}

TEST(ReportTest, EmptyAndImageTables) {
    ScanResult none;
    // An empty result with folders that were searched does get the sentence that there are no
    // duplicates.
    Report files{false, {"/home/u"}, "/home/u", 1000000, &none};
    EXPECT_EQ(print_table(files),
              "Duplicate files in ~ (files from 1.0 MB)\n\nNo duplicates in these folders.\n");

    ScanResult photos;
    // Its similarity is left at the default and is expected as 0 in the JSON; the other photo has
    // 3.
    Member a = member("/p/a.jpg", 900000, true, false);
    a.width = 4000;
    a.height = 3000;
    Member b = member("/p/b.jpg", 300000, false, false);
    b.width = 1600;
    b.height = 1200;
    b.similarity = 3;
    photos.groups.push_back(Group{"s_1", "", {a, b}});
    Report images{true, {"/p"}, "/home/u", 50000, &photos};
    // The smaller photo is not picked but could be removed, hence "can free 300 KB". As nothing is
    // picked, the closing line explains why instead of giving a total.
    EXPECT_EQ(print_table(images),
              "Similar photos in /p (files from 50.0 KB)\n\n"
              "a.jpg \u00b7 2 photos \u00b7 900 KB   can free 300 KB\n"
              "  keep  /p/a.jpg  2023-05-01  900 KB  4000\u00d73000\n"
              "        /p/b.jpg  2023-05-01  300 KB  1600\u00d71200\n"
              "\n"
              "Similar photos are not the same file, so none is picked for you.\n");
    // The group's "bytes" is what removing could free, 300000, not the sum of both photos. The
    // kept photo is reported as not removable although its member has the flag set, so a reader of
    // the JSON cannot offer it.
    EXPECT_EQ(print_json(images),
              "{\n"
              "  \"kind\": \"images\",\n"
              "  \"folders\": [\n    \"/p\"\n  ],\n"
              "  \"groups\": [\n"
              "    {\n"
              "      \"id\": \"s_1\",\n"
              "      \"bytes\": 300000,\n"
              "      \"members\": [\n"
              "        {\n"
              "          \"path\": \"/p/a.jpg\",\n"
              "          \"bytes\": 900000,\n"
              "          \"modified\": \"2023-05-01T00:00:00Z\",\n"
              "          \"keep\": true,\n"
              "          \"selected\": false,\n"
              "          \"removable\": false,\n"
              "          \"width\": 4000,\n"
              "          \"height\": 3000,\n"
              "          \"similarity\": 0\n"
              "        },\n"
              "        {\n"
              "          \"path\": \"/p/b.jpg\",\n"
              "          \"bytes\": 300000,\n"
              "          \"modified\": \"2023-05-01T00:00:00Z\",\n"
              "          \"keep\": false,\n"
              "          \"selected\": false,\n"
              "          \"removable\": true,\n"
              "          \"width\": 1600,\n"
              "          \"height\": 1200,\n"
              "          \"similarity\": 3\n"
              "        }\n"
              "      ]\n"
              "    }\n"
              "  ],\n"
              "  \"selectedBytes\": 0,\n"
              "  \"selectedCopies\": 0,\n"
              "  \"skipped\": {\n    \"cloud\": 0,\n    \"unreadable\": 0,\n    \"notCompared\": "
              "0\n  },\n"
              "  \"warnings\": [],\n"
              "  \"cancelled\": false\n"
              "}\n");
    // An empty list stays on one line, without a line break between the brackets.
    EXPECT_NE(print_json(files).find("  \"groups\": [],\n"), std::string::npos);
}

}  // namespace
}  // namespace tovra::duplicates
