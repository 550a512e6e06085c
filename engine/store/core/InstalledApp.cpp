/*
 * Builds the record of an installed app from its metadata attributes, and the record of one that
 * has a newer version. InstalledApp::fromAttributes reads a few fields through find and text,
 * converts the whole list with jsonFromMeta, and leaves renaming, sorting and printing to lazy
 * functions. OutdatedApp takes the sorted object and inserts one more key at its place. The steps
 * in fromAttributes depend on their order, since each lazy function copies what was filled in
 * before it.
 */
#include "engine/store/core/InstalledApp.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>

#include "engine/store/core/CatalogKeys.h"
#include "engine/store/core/Comparison.h"

namespace tovra::store {
namespace {

// The first of several equal names wins. The pointer leads into `attributes` and is valid only
// while that list is unchanged.
const MetaValue* find(const Attributes& attributes, std::string_view name) {
    for (const auto& [k, v] : attributes)
        if (k == name)
            return &v;
    return nullptr;
}

std::string printed(const MetaValue& value);

std::string printedJson(const JsonValue& v) {
    // A string is given bare, without the quotes and escapes of its JSON form.
    if (const std::string* s = v.string())
        return *s;
    return compactJson(v);
}

std::string printed(const MetaValue& value) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, JsonValue>)
                return printedJson(x);
            else if constexpr (std::is_same_v<T, MetaValue::Text>)
                return x.text;
            else
                return printedJson(jsonFromMeta(MetaValue{x}));
        },
        value.v);
}

std::optional<std::string> text(const Attributes& attributes, std::string_view name) {
    const MetaValue* v = find(attributes, name);
    // An attribute marked Absent counts as missing, so the caller's default applies and no "null"
    // is printed.
    if (!v || std::holds_alternative<MetaValue::Absent>(v->v))
        return std::nullopt;
    return printed(*v);
}

// 0 means no usable number: the attribute is missing, or its value is text, negative or
// fractional.
std::uint64_t adamIDOf(const Attributes& attributes) {
    const MetaValue* v = find(attributes, kAdamIDAttribute);
    if (!v)
        return 0;
    // Only a number exactly an unsigned 64-bit value counts.
    if (const JsonValue* j = std::get_if<JsonValue>(&v->v)) {
        if (const auto* u = std::get_if<std::uint64_t>(&j->v))
            return *u;
        if (const auto* i = std::get_if<std::int64_t>(&j->v); i && *i >= 0)
            return static_cast<std::uint64_t>(*i);
    }
    // The upper bound is 2^64 and is excluded, because converting a double outside the target's
    // range is undefined. NaN fails the comparisons and 1.5 fails the floor test.
    if (const double* d = std::get_if<double>(&v->v);
        d && *d >= 0 && *d < 18446744073709551616.0 && std::floor(*d) == *d)
        return static_cast<std::uint64_t>(*d);
    return 0;
}

// The time is given in UTC: 0 becomes "1970-01-01T00:00:00Z".
std::string isoDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

// Matches the prefix to drop plus the first word to lower. Group 1 is "FS"; group 2 is a single
// capital before a lower-case letter, or a run of capitals that stops before the next word, so
// "kMDItemURLString" yields "URL" and not "URLS".
const icu::RegexPattern& keyPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError pe;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                R"(^_?kMDItem(?:(FS)|(?:AppStore)?(\p{Upper}(?=\p{Lower})|\p{Upper}+(?=$|\p{Upper}\p{Lower}))?)?)"),
            0, pe, status));
        if (U_FAILURE(status))
            std::abort();  // a fixed pattern of the program
        return p;
    }();
    return *pattern;
}

}  // namespace

JsonValue jsonFromMeta(const MetaValue& value) {
    return std::visit(
        [](const auto& x) -> JsonValue {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, MetaValue::Absent>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, JsonValue>) {
                return x;
            } else if constexpr (std::is_same_v<T, bool>) {
                return x;
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no notation for infinity or NaN, so both become null.
                if (!std::isfinite(x))
                    return nullptr;
                // Below 2^53 a double holds each whole number exactly, so 5.0 can become the
                // integer 5 without loss.
                if (std::floor(x) == x && std::fabs(x) < 9007199254740992.0)
                    return static_cast<std::int64_t>(x);
                return x;
            } else if constexpr (std::is_same_v<T, MetaValue::Date>) {
                return isoDate(x.secondsSinceEpoch);
            } else if constexpr (std::is_same_v<T, MetaValue::Bytes>) {
                // Empty data gives an empty string, not a bare "0x".
                if (x.data.empty())
                    return std::string();
                static constexpr char kHex[] = "0123456789abcdef";
                std::string s = "0x";
                for (unsigned char c : x.data) {
                    // High half first, two digits a byte: the bytes 10 and 255 give "0x0aff".
                    s += kHex[c >> 4];
                    s += kHex[c & 0xF];
                }
                return s;
            } else if constexpr (std::is_same_v<T, std::vector<MetaValue>>) {
                JsonArray a;
                for (const MetaValue& e : x)
                    a.push_back(jsonFromMeta(e));
                return a;
            } else {
                // Takes what is left over, so a new alternative of MetaValue without a `text`
                // member needs a branch of its own.
                return x.text;
            }
        },
        value.v);
}

std::string normalizedMetadataKey(const std::string& name) {
    if (name == kBundleIDAttribute)
        return "bundleID";
    const icu::UnicodeString key = icu::UnicodeString::fromUTF8(name);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(keyPattern().matcher(key, status));
    if (U_FAILURE(status) || !m->lookingAt(status))
        return name;
    icu::UnicodeString replacement;
    // start gives -1 for a group that took no part. "kMDItemFSName" becomes "fileSystemName" and
    // "kMDItemDisplayName" becomes "displayName"; with neither group the prefix is just dropped.
    if (m->start(1, status) >= 0) {
        replacement = icu::UnicodeString::fromUTF8("fileSystem");
    } else if (m->start(2, status) >= 0) {
        replacement = m->group(2, status);
        replacement.toLower(icu::Locale::getRoot());
    }
    icu::UnicodeString out = replacement;
    const int32_t end = m->end(status);
    out.append(key, end, key.length() - end);
    std::string result;
    out.toUTF8String(result);
    return result;
}

InstalledApp InstalledApp::fromAttributes(const Attributes& attributes) {
    InstalledApp app;
    app.adamID = adamIDOf(attributes);
    app.bundleID = text(attributes, kBundleIDAttribute).value_or("");
    app.name = text(attributes, kDisplayNameAttribute).value_or("");
    if (app.name.size() >= 4 && app.name.ends_with(".app"))
        app.name.resize(app.name.size() - 4);
    if (auto p = text(attributes, kPathAttribute)) {
        std::error_code ec;
        // canonical resolves symbolic links but fails for a path that does not exist; the path is
        // then kept as given.
        const auto canonical = std::filesystem::canonical(*p, ec);
        app.path = ec ? *p : canonical.string();
    }
    app.version = text(attributes, kVersionAttribute).value_or("");
    for (const auto& [k, v] : attributes)
        app.jsonObjectRaw.emplace_back(k, jsonFromMeta(v));
    // Captures copies and not `app`, which is a local about to be returned. The name must already
    // have lost its ".app" here, as this copy is what the record shows under "name".
    app.lazyJSONObject = Lazy<JsonObject>([raw = app.jsonObjectRaw, name = app.name] {
        JsonObject o;
        o.reserve(raw.size() + 1);
        for (const auto& [k, v] : raw)
            o.emplace_back(normalizedMetadataKey(k), v);
        o.emplace_back("name", name);
        sortByKey(o);
        return o;
    });
    // Has to come after lazyJSONObject is assigned, or it would copy the member's earlier value.
    app.lazyJSON = Lazy<std::string>(
        [object = app.lazyJSONObject] { return compactJson(JsonValue(object.value())); });
    return app;
}

// Members are initialised in the order of their declaration, so lazyJSON must be declared after
// installedApp and newVersion, which its lambda copies.
OutdatedApp::OutdatedApp(InstalledApp app, std::string version)
    : installedApp(std::move(app)),
      newVersion(std::move(version)),
      lazyJSON([object = installedApp.lazyJSONObject, v = newVersion] {
          // Works on a copy, so the installed app's own object does not gain the key.
          JsonObject o = object.value();
          std::vector<std::string_view> keys;
          keys.reserve(o.size());
          for (const auto& field : o)
              keys.push_back(field.first);
          // The binary search relies on the object being sorted by the same forward order. `keys`
          // views the strings inside `o`, so the position is found before the insert moves them.
          const std::size_t at = lowerBound(keys, "newVersion", NumericStringComparator::forward);
          o.insert(o.begin() + static_cast<std::ptrdiff_t>(at), {"newVersion", v});
          return compactJson(JsonValue(std::move(o)));
      }) {}

}  // namespace tovra::store
