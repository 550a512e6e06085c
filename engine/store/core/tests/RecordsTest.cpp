// Installed, outdated and catalog app records: key names, JSON lines and field reading.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/store/core/CatalogApp.h"
#include "engine/store/core/CatalogKeys.h"
#include "engine/store/core/InstalledApp.h"
#include "engine/store/core/StoreError.h"

namespace tovra::store {
namespace {

// Checks how raw metadata attributes and catalog JSON become app records and then one-line JSON
// again. Attribute maps go through InstalledApp, and OutdatedApp adds a new version to such a
// record, while catalog answers are parsed, get their keys renamed and are read into typed fields.
// Most expectations are exact strings, so key order, escaping and number format count as part of
// the result. The last tests cover the JSON reader and writer that the records rest on.
JsonValue str(const char* s) {
    return JsonValue(std::string(s));
}

// A complete app with plain values. The attribute names are raw, so tests using it also cover the
// renaming of keys.
Attributes toolAttributes() {
    return {{"kMDItemVersion", {str("2.1")}},
            {"kMDItemPath", {str("/Applications/Tool.app")}},
            {"kMDItemAppStoreAdamID", {JsonValue(std::uint64_t{123})}},
            {"_kMDItemDisplayNameWithExtensions", {str("Tool.app")}},
            {"kMDItemCFBundleIdentifier", {str("com.example.tool")}}};
}

TEST(InstalledAppTest, BuildsTheLineOfTheReducedAttributes) {
    const InstalledApp app = InstalledApp::fromAttributes(toolAttributes());
    EXPECT_EQ(app.adamID, 123u);
    // The name loses the .app ending, while displayNameWithExtensions in the line below keeps it.
    EXPECT_EQ(app.name, "Tool");
    EXPECT_EQ(
        app.description(),
        R"({"adamID":123,"bundleID":"com.example.tool","displayNameWithExtensions":"Tool.app","name":"Tool","path":"/Applications/Tool.app","version":"2.1"})");
    // The new version is placed by key order, between name and path, and not appended at the end.
    const OutdatedApp outdated(app, "2.2");
    EXPECT_EQ(
        outdated.description(),
        R"({"adamID":123,"bundleID":"com.example.tool","displayNameWithExtensions":"Tool.app","name":"Tool","newVersion":"2.2","path":"/Applications/Tool.app","version":"2.1"})");
    // The version contains a quote and a backslash, and both have to be escaped or the line would
    // no longer be valid JSON.
    const std::string escaped = OutdatedApp(app, "2.\"2\\").description();
    EXPECT_NE(escaped.find(R"("newVersion":"2.\"2\\")"), std::string::npos) << escaped;
    // A record has to stay on one line.
    EXPECT_EQ(escaped.find('\n'), std::string::npos);
}

TEST(InstalledAppTest, PathFieldIsCanonicalWhileTheLineKeepsTheReportedPath) {
    char dir[] = "/tmp/store-path-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::filesystem::path real = std::filesystem::path(dir) / "Real.app";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, std::filesystem::path(dir) / "Link.app");
    // The reported path goes through the link and ends in a slash. The path field resolves both
    // away and gives Real.app, but the printed line keeps the text as it was reported.
    const std::string reported = std::string(dir) + "/Link.app/";
    const InstalledApp app =
        InstalledApp::fromAttributes({{"kMDItemPath", {str(reported.c_str())}}});
    EXPECT_EQ(app.path, real.string());
    EXPECT_NE(app.description().find("\"path\":\"" + reported + "\""), std::string::npos);
    // A path that does not exist cannot be resolved, so it is kept unchanged and does not cause an
    // error.
    EXPECT_EQ(InstalledApp::fromAttributes({{"kMDItemPath", {str("/no/such/Tool.app")}}}).path,
              "/no/such/Tool.app");
    std::filesystem::remove_all(dir);
}

TEST(InstalledAppTest, NamesAndIdsFromOddAttributes) {
    struct Case {
        Attributes attributes;
        std::string name;
        std::uint64_t adamID;
    };
    // The .app ending is removed in lower case alone, so Tool.APP stays whole. An ID given as text
    // or below zero reads as 0, while the floating-point value 42.0 is accepted as 42.
    const Case cases[] = {
        {{{"_kMDItemDisplayNameWithExtensions", {str("Tool.APP")}}}, "Tool.APP", 0},
        {{{"_kMDItemDisplayNameWithExtensions", {str("Tool")}}}, "Tool", 0},
        {{{"kMDItemAppStoreAdamID", {str("123")}}}, "", 0},
        {{{"kMDItemAppStoreAdamID", {-5.0}}}, "", 0},
        {{{"kMDItemAppStoreAdamID", {42.0}}}, "", 42},
    };
    for (const Case& c : cases) {
        const InstalledApp app = InstalledApp::fromAttributes(c.attributes);
        EXPECT_EQ(app.name, c.name);
        EXPECT_EQ(app.adamID, c.adamID);
    }
    // The field reads 0, yet the line still shows the text that was reported.
    EXPECT_EQ(InstalledApp::fromAttributes({{"kMDItemAppStoreAdamID", {str("123")}}}).description(),
              R"({"adamID":"123","name":""})");
    // Without attributes the name is still written, and so is the new version, even when both are
    // empty.
    EXPECT_EQ(OutdatedApp(InstalledApp::fromAttributes({}), "").description(),
              R"({"name":"","newVersion":""})");
}

TEST(InstalledAppTest, ConvertsAttributeValues) {
    // One attribute for each kind of value. NaN has no JSON form and becomes null, as does an
    // absent value inside a list. Bytes become hexadecimal text, so 0a ff gives 0x0aff, and a date
    // of 0 becomes the start of 1970 in UTC.
    const Attributes attributes = {
        {"kMDItemFSInvisible", {false}},
        {"kMDItemAppStoreHasReceipt", {true}},
        {"kMDItemLogicalSize", {std::nan("")}},
        {"kMDItemFinderComment", {MetaValue::Bytes{"\x0a\xff"}}},
        {"kMDItemEmpty", {MetaValue::Bytes{""}}},
        {"kMDItemDateAdded", {MetaValue::Date{0}}},
        {"kMDItemContentTypeTree", {std::vector<MetaValue>{{str("a")}, {MetaValue::Absent{}}}}},
        {"plainKey", {MetaValue::Text{"{ x = 1; }"}}},
        {"kMDItemFSSize", {JsonValue(std::int64_t{7})}},
        {"kMDItemFS_Size", {1.5}},
    };
    // The name is added although no attribute supplies it, whereas a missing path, version or ID
    // leaves no key behind.
    EXPECT_EQ(
        InstalledApp::fromAttributes(attributes).description(),
        R"({"contentTypeTree":["a",null],"dateAdded":"1970-01-01T00:00:00Z","empty":"","fileSystemInvisible":false,"fileSystemSize":7,"fileSystem_Size":1.5,"finderComment":"0x0aff","hasReceipt":true,"logicalSize":null,"name":"","plainKey":"{ x = 1; }"})");
}

TEST(InstalledAppTest, NormalizesAttributeNames) {
    // The kMDItem prefix goes, with or without its underscore, and so does AppStore after it,
    // while FS is spelled out. A leading run of capitals is lowered up to the one that starts the
    // next word: ABCDef gives abcDef, and XY gives xy. A name without the prefix stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"kMDItemFooBar", "fooBar"},
        {"_kMDItemFooBar", "fooBar"},
        {"kMDItemAppStoreFooBar", "fooBar"},
        {"kMDItemFSFooBar", "fileSystemFooBar"},
        {"kMDItemABCDef", "abcDef"},
        {"kMDItemXY", "xy"},
        {"kMDItem_x", "_x"},
        {"someKey", "someKey"},
        {"kMDItemAppStoreAdamID", "adamID"},
        {"kMDItemFSSize", "fileSystemSize"},
        {"_kMDItemDisplayNameWithExtensions", "displayNameWithExtensions"},
        {"kMDItemCFBundleIdentifier", "bundleID"},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(normalizedMetadataKey(name), key) << name;
    // Two names that become one key both stay; the new version goes before an existing one.
    const InstalledApp twice = InstalledApp::fromAttributes(
        {{"kMDItemNewVersion", {str("a")}}, {"_kMDItemNewVersion", {str("b")}}});
    // Both names reduce to newVersion. Neither value is dropped, so the line repeats the key.
    EXPECT_EQ(twice.description(), R"({"name":"","newVersion":"a","newVersion":"b"})");
    EXPECT_EQ(OutdatedApp(twice, "c").description(),
              R"({"name":"","newVersion":"c","newVersion":"a","newVersion":"b"})");
}

TEST(CatalogKeysTest, TranslatesKeysOutsideTheTable) {
    // Replacements work on parts of a key and can combine: userArtworkUrl100 turns Artwork into
    // Icon and moves URL behind the number. Endings matter, since trackIds becomes adamIDs but the
    // Id in TrackIdx and Idle is left alone, as is the Os in OssUrl.
    const std::pair<const char*, const char*> cases[] = {
        {"userArtworkUrl100", "userIcon100URL"},
        {"trackCount", "count"},
        {"tracks", "apps"},
        {"track2", "app2"},
        {"fooTrackName", "fooname"},
        {"trackIds", "adamIDs"},
        {"TrackIdx", "idx"},
        {"trackViewUrls", "appStorePageURLs"},
        {"primaryGenreIds", "primaryCategoryIDs"},
        {"genresList", "categoriesList"},
        {"appletvIds", "appleTVIDs"},
        {"macOsVersion", "macOSVersion"},
        {"OssUrl", "OssURL"},
        {"sellerUrlId", "sellerURLID"},
        {"releaseDateUtc", "originalVersionReleaseDateUtc"},
        {"artworkUrl1024", "icon1024URL"},
        {"foo", "foo"},
        {"Idle", "Idle"},
        {"trackId", "adamID"},
        {"artistViewUrl", "developerAppStorePageURL"},
        {"version", "version"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(normalizedCatalogKey(key), expected) << key;
}

TEST(CatalogKeysTest, NormalizesNestedObjectsAndKeepsValues) {
    // Keys are renamed at every depth of the sample, but the value "trackId" is data and stays.
    // Sorting follows the new names and compares digits as numbers, so a9 comes before a10.
    const JsonValue v = parseJson(
        R"({"a10":1,"a9":2,"x":[{"trackId":"trackId","b":{}}],"trackName":{"artistId":3,"Id":4}})");
    EXPECT_EQ(
        compactJson(JsonValue(normalized(*v.object()))),
        R"({"a9":2,"a10":1,"name":{"ID":4,"developerID":3},"x":[{"adamID":"trackId","b":{}}]})");
    EXPECT_EQ(compactJson(JsonValue(normalized(JsonObject{}))), "{}");
}

TEST(CatalogAppTest, ReadsRecordsAndRefusesWrongKinds) {
    // Text fields that are absent read as empty, but the seller's address is optional and stays
    // unset, and the line shows the one key that was given.
    const CatalogApp only = CatalogApp::fromJson(parseJson(R"({"trackId":42})"));
    EXPECT_EQ(only.adamID, 42u);
    EXPECT_TRUE(only.name.empty() && only.version.empty() && only.minimumOSVersion.empty() &&
                only.appStorePageURLString.empty());
    EXPECT_FALSE(only.sellerURLString);
    EXPECT_EQ(only.description(), R"({"adamID":42})");
    // An explicit null counts as absent, so it gives 0 where a value of the wrong kind throws.
    EXPECT_EQ(CatalogApp::fromJson(parseJson(R"({"trackId":null})")).adamID, 0u);
    // Text is not converted to a number, and negative or fractional IDs are not rounded or
    // wrapped. One bad field refuses the whole record.
    for (const char* bad : {R"({"trackId":"42"})", R"({"trackId":-1})", R"({"trackId":1.5})",
                            R"({"trackId":1,"version":2})", R"({"sellerUrl":[]})"})
        EXPECT_THROW(CatalogApp::fromJson(parseJson(bad)), JsonError) << bad;
    // A record that is not an object at all gives a StoreError quoting the JSON, not the JsonError
    // of a bad field.
    try {
        CatalogApp::fromJson(parseJson("[1]"));
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Failed to parse JSON:\n[1]");
    }
}

TEST(CatalogAppTest, ReadsResponses) {
    auto r = CatalogAppResults::fromJson(parseJson(R"({"resultCount":1})"));
    EXPECT_EQ(r.resultCount, 1);
    EXPECT_TRUE(r.results.empty());
    // When results is present but is not an array, the answer counts as having no apps. A missing
    // resultCount reads as 0.
    for (const char* none : {R"({"results":null})", R"({"results":{}})", R"({"results":"x"})"}) {
        r = CatalogAppResults::fromJson(parseJson(none));
        EXPECT_EQ(r.resultCount, 0);
        EXPECT_TRUE(r.results.empty());
    }
    r = CatalogAppResults::fromJson(parseJson(R"({"results":[{"trackId":1},{"trackId":2}]})"));
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(CatalogApp::fromObject(r.results[1]).adamID, 2u);
    try {
        // The empty object would be acceptable, but a single element that is not an object refuses
        // the complete answer.
        CatalogAppResults::fromJson(parseJson(R"({"resultCount":2,"results":[{},5]})"));
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Failed to parse JSON:\n{\"resultCount\":2,\"results\":[{},5]}");
    }
    // The count is strict, unlike results: text in its place throws.
    EXPECT_THROW(CatalogAppResults::fromJson(parseJson(R"({"resultCount":"1"})")), JsonError);
}

TEST(JsonTest, KeepsRepeatedKeysAndWritesTheCompactForm) {
    // Repeated keys are both kept in order, a slash is not escaped and the accented letter is
    // written as it is.
    const JsonValue v = parseJson("{\"k\":1,\"k\":2,\"s\":\"\\u0001\\t/\u00e9\"}");
    EXPECT_EQ(compactJson(v), "{\"k\":1,\"k\":2,\"s\":\"\\u0001\\t/\u00e9\"}");
    // A lookup returns the first of several equal keys, and it distinguishes upper and lower case.
    EXPECT_EQ(compactJson(*nodeKey(*v.object(), "k")), "1");
    EXPECT_EQ(nodeKey(*v.object(), "K"), nullptr);
    EXPECT_THROW(parseJson("{nope"), JsonError);
}

TEST(JsonTest, RefusesNestingThatWouldOverflowTheStack) {
    // Builds that many arrays inside each other, so a depth of 3 gives [[[]]].
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    // 512 is the deepest nesting still accepted, which pins the limit from below.
    EXPECT_NO_THROW(parseJson(nested(512)));
    try {
        // A catalogue answer a million deep: freed or written by recursion it would crash.
        parseJson(nested(1000000));
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper than 512 levels"), std::string::npos)
            << e.what();
    }
}

TEST(JsonTest, TerminalTextEscapesControlsOnly) {
    // Quotes, backslashes and UTF-8 letters pass unchanged, so this is not the same escaping as in
    // JSON text.
    EXPECT_EQ(terminalText("Say \"hi\" \\ \xc3\xa9"), "Say \"hi\" \\ \xc3\xa9");
    EXPECT_EQ(terminalText("a\x1b[2J\n\t\r\x07\x7f"), "a\\u001B[2J\\n\\t\\r\\u0007\x7f");
}

}  // namespace
}  // namespace tovra::store
