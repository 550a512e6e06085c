/*
 * Renames catalog keys into the tool's words and rebuilds JSON records with the new names in
 * sorted order. normalizedCatalogKey first asks a fixed table; a name not found there passes
 * through three regex rules in turn, each working on the text the one before it left. The two
 * normalized overloads call each other to reach nested objects and arrays, while scalars are
 * copied as they are. The table and the compiled patterns are built on first use and shared by
 * later calls.
 */
#include "engine/store/core/CatalogKeys.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "engine/store/core/Comparison.h"

namespace tovra::store {
namespace {

// Exact names are answered from here without running a regex. The map is never freed, so no
// destructor runs for it at exit.
const std::map<std::string, std::string, std::less<>>& knownKeys() {
    static const auto* table = [] {
        auto* m = new std::map<std::string, std::string, std::less<>>{
            {"appletvScreenshotUrls", "appleTVScreenshotURLs"},
            {"artistId", "developerID"},
            {"artistName", "developerName"},
            {"artistViewUrl", "developerAppStorePageURL"},
            {"artworkUrl60", "icon60URL"},
            {"artworkUrl100", "icon100URL"},
            {"artworkUrl512", "icon512URL"},
            {"bundleId", "bundleID"},
            {"genreIds", "categoryIDs"},
            {"genres", "categories"},
            {"ipadScreenshotUrls", "iPadScreenshotURLs"},
            {"isVppDeviceBasedLicensingEnabled", "isVPPDeviceBasedLicensingEnabled"},
            {"minimumOsVersion", "minimumOSVersion"},
            {"primaryGenreId", "primaryCategoryID"},
            {"primaryGenreName", "primaryCategoryName"},
            {"releaseDate", "originalVersionReleaseDate"},
            {"screenshotUrls", "screenshotURLs"},
            {"sellerUrl", "sellerURL"},
            {"trackCensoredName", "censoredName"},
            {"trackContentRating", "contentRating"},
            {"trackId", "adamID"},
            {"trackName", "name"},
            {"trackViewUrl", "appStorePageURL"},
        };
        // emplace leaves an existing entry alone, so a name listed in both places would keep its
        // renaming from above.
        for (const char* same : {"advisories",
                                 "averageUserRating",
                                 "averageUserRatingForCurrentVersion",
                                 "contentAdvisoryRating",
                                 "currency",
                                 "currentVersionReleaseDate",
                                 "description",
                                 "features",
                                 "fileSizeBytes",
                                 "formattedPrice",
                                 "isGameCenterEnabled",
                                 "kind",
                                 "languageCodesISO2A",
                                 "price",
                                 "releaseNotes",
                                 "sellerName",
                                 "supportedDevices",
                                 "userRatingCount",
                                 "userRatingCountForCurrentVersion",
                                 "version",
                                 "wrapperType"})
            m->emplace(same, same);
        return m;
    }();
    return *table;
}

struct Rules {
    std::unique_ptr<icu::RegexPattern> artwork, track, many;
};

const Rules& rules() {
    static const Rules r = [] {
        const auto compile = [](const char* pattern) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError pe;
            std::unique_ptr<icu::RegexPattern> p(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, pe, status));
            if (U_FAILURE(status))
                std::abort();  // fixed patterns of the program
            return p;
        };
        // In the second and third patterns a word counts only when, after an optional plural s,
        // the end, a digit or an upper-case letter follows; so "Id" is left alone in "Identifier".
        // The `^` forms take a lower-case word only at the start of the key.
        return Rules{
            compile(R"((?:^artworkUrl|ArtworkUrl)(\d+))"),
            compile(R"(((?:^track|Track)(?:Id)?)(s?)($|[\d\p{Upper}]))"),
            compile(
                R"((^appletv|Appletv|^artist|Artist|^artwork|Artwork|^genre|Genre|Id|^ipad|Ipad|Os|^releaseDate|Url|^view|View|Vpp)(s?)(?=$|[\d\p{Upper}]))")};
    }();
    return r;
}

using Replacer = std::function<icu::UnicodeString(icu::RegexMatcher&)>;

// Every match, left to right, replaced; replacements are not scanned again.
icu::UnicodeString replaceAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                              const Replacer& replace) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `text` without copying it, so `text` must not change before the
    // return; the callers assign the result back only afterwards.
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString out;
    int32_t last = 0;
    while (m->find(status) && U_SUCCESS(status)) {
        const int32_t start = m->start(status), end = m->end(status);
        out.append(text, last, start - last);
        out.append(replace(*m));
        last = end;
    }
    // Copies the tail after the last match, which is the whole text when nothing matched.
    out.append(text, last, text.length() - last);
    return out;
}

icu::UnicodeString group(icu::RegexMatcher& m, int32_t n) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString g = m.group(n, status);
    return U_SUCCESS(status) ? g : icu::UnicodeString();
}

icu::UnicodeString u(const char* s) {
    return icu::UnicodeString::fromUTF8(s);
}

}  // namespace

std::string normalizedCatalogKey(const std::string& key) {
    if (auto it = knownKeys().find(key); it != knownKeys().end())
        return it->second;
    const Rules& r = rules();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(key);
    // Has to run before the `many` rule, which would turn "artworkUrl200" into "iconURL200"; here
    // the size moves ahead of the suffix, giving "icon200URL".
    text = replaceAll(*r.artwork, text, [](icu::RegexMatcher& m) {
        const icu::UnicodeString word = group(m, 0);
        return (u_islower(word.char32At(0)) ? u("icon") : u("Icon")) + group(m, 1) + u("URL");
    });
    // The match includes the character after the word, so each branch must put `next` back. The
    // rule runs before `many` because dropping "track" can bring another word to the start:
    // "trackViewUrls" becomes "viewUrls", where `^view` then matches, and ends as
    // "appStorePageURLs".
    text = replaceAll(*r.track, text, [](icu::RegexMatcher& m) {
        const icu::UnicodeString word = group(m, 1), s = group(m, 2), next = group(m, 3);
        // The identifier cases come before the upper-case test, which would cut "trackIdList" down
        // to "list" where "adamIDList" is wanted.
        if (word == u("trackId"))
            return u("adamID") + s + next;
        if (word == u("TrackId"))
            return u("ADAMID") + s + next;
        if (!next.isEmpty() && u_isupper(next.char32At(0))) {
            icu::UnicodeString lower = next;
            // The root locale keeps key names independent of the system language; Turkish rules
            // would lower "I" to a dotless letter.
            return lower.toLower(icu::Locale::getRoot());
        }
        // Reached at the end of the key or before a digit: "tracks" gives "apps", "track2" gives
        // "app2".
        return (word == u("track") ? u("app") : u("App")) + s + next;
    });
    // The lookahead leaves the next character unread, so adjoining words can match one after the
    // other: "artistIds" becomes "developer" and then "IDs".
    text = replaceAll(*r.many, text, [](icu::RegexMatcher& m) {
        std::string word;
        group(m, 1).toUTF8String(word);
        const icu::UnicodeString s = group(m, 2);
        static const std::map<std::string, const char*> plain = {
            {"appletv", "appleTV"},
            {"Appletv", "AppleTV"},
            {"artist", "developer"},
            {"Artist", "Developer"},
            {"artwork", "icon"},
            {"Artwork", "Icon"},
            {"Id", "ID"},
            {"ipad", "iPad"},
            {"Ipad", "IPad"},
            {"releaseDate", "originalVersionReleaseDate"},
            {"Url", "URL"},
            {"view", "appStorePage"},
            {"View", "AppStorePage"},
            {"Vpp", "VPP"}};
        const bool plural = s == u("s");
        if (word == "genre")
            return plural ? u("categories") : u("category");
        if (word == "Genre")
            return plural ? u("Categories") : u("Category");
        if (word == "Os")
            return plural ? u("Oss") : u("OS");
        // `at` throws for a word missing from `plain`, so a new alternative in the pattern needs
        // an entry there or a branch above.
        return u(plain.at(word)) + s;
    });
    std::string out;
    text.toUTF8String(out);
    return out;
}

JsonArray normalized(const JsonArray& array) {
    JsonArray out;
    out.reserve(array.size());
    for (const JsonValue& v : array) {
        if (const JsonArray* a = v.array())
            out.emplace_back(normalized(*a));
        else if (const JsonObject* o = v.object())
            out.emplace_back(normalized(*o));
        else
            out.push_back(v);
    }
    return out;
}

void sortByKey(JsonObject& object) {
    std::stable_sort(object.begin(), object.end(), [](const auto& a, const auto& b) {
        return NumericStringComparator::forward(a.first, b.first);
    });
}

JsonObject normalized(const JsonObject& object) {
    JsonObject out;
    out.reserve(object.size());
    for (const auto& [k, v] : object) {
        if (const JsonArray* a = v.array())
            out.emplace_back(normalizedCatalogKey(k), normalized(*a));
        else if (const JsonObject* o = v.object())
            out.emplace_back(normalizedCatalogKey(k), normalized(*o));
        else
            out.emplace_back(normalizedCatalogKey(k), v);
    }
    // Sorting must follow the renaming, because the new names decide the order: "trackId" is
    // placed as "adamID". Two keys that end up with the same name are both kept, in their incoming
    // order.
    sortByKey(out);
    return out;
}

}  // namespace tovra::store
