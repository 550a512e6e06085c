/*
 * Turns the engine's JSON history documents into typed records and interprets the texts inside
 * them. The three decode functions share one path: parse, convert the object keys to camel case,
 * fill the record through its field table, and return either the record or a read error. Sizes and
 * times stay as text in the records and are parsed on each call of a member function, so an
 * unreadable size or date does not make decoding fail. The HistoryJSON functions do that parsing
 * and the key conversion, and keep no state.
 */
#include "app/kit/sources/HistoryRecords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "app/kit/sources/JsonFields.h"
#include "base/JsonText.h"

namespace tovra::kit {
namespace {

using HS = HistorySession;

// These tables serve both reading and writing. An enumerator missing from its table would have its
// word refused on reading and come back from wireWord as an empty text.
constexpr std::array kAttributionWords{std::pair{HS::Attribution::run, "run"},
                                       std::pair{HS::Attribution::command, "command"},
                                       std::pair{HS::Attribution::ambiguous, "ambiguous"}};
constexpr std::array kSourceWords{std::pair{HS::Source::app, "app"},
                                  std::pair{HS::Source::cli, "cli"}};
constexpr std::array kStatusWords{std::pair{HS::Status::completed, "completed"},
                                  std::pair{HS::Status::cancelled, "cancelled"},
                                  std::pair{HS::Status::interrupted, "interrupted"}};

template <typename Words, typename E>
std::string_view historyWordOf(const Words& words, E value) {
    for (const auto& [v, w] : words)
        if (v == value)
            return w;
    return {};
}

template <typename Words, typename E>
void readHistoryWord(const json_fields::Json& v, const Words& words, E& out,
                     const json_fields::KeyPath& path) {
    // The type is tested first because get_ref throws the library's own type error on a
    // non-string, which the catch of Refused in readHistoryDocument would not take.
    if (v.is_string())
        for (const auto& [value, word] : words)
            if (v.get_ref<const std::string&>() == word) {
                out = value;
                return;
            }
    json_fields::refuse(SnapshotReadError::Kind::WrongType, path);  // words match exactly
}

// Rebuilds the document with every object key converted, so the field tables can name members.
// Values are moved, not copied: a report of thousands of runs is rebuilt once, cheaply.
json_fields::Json camelKeys(json_fields::Json&& v) {
    if (v.is_object()) {
        auto out = json_fields::Json::object();
        // If two keys convert to the same name, such as "run_id" and "runId", emplace keeps the
        // one met first and drops the other.
        for (auto& [k, child] : v.get_ref<json_fields::Json::object_t&>())
            out.emplace(HistoryJSON::camelKey(k), camelKeys(std::move(child)));
        return out;
    }
    if (v.is_array()) {
        // Arrays keep their storage and only their elements are replaced, which is how the objects
        // inside "sessions" or "entries" get their keys converted.
        for (auto& child : v.get_ref<json_fields::Json::array_t&>())
            child = camelKeys(std::move(child));
        return std::move(v);
    }
    return std::move(v);
}

template <typename R>
base::Expected<R, SnapshotReadError> readHistoryDocument(std::string_view bytes) {
    // White space around the document is allowed; a warning line before it is not.
    auto doc = json_fields::Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, bad JSON comes back as a discarded value. That and a top level that is
    // not an object both give the default error, without a key path.
    if (doc.is_discarded() || !doc.is_object())
        return base::unexpected(SnapshotReadError{});
    R out;
    try {
        // A refusal deep in the document arrives as an exception and is turned into the returned
        // error here. The partly filled record is dropped with it, so a caller gets a whole record
        // or none.
        json_fields::readValue(camelKeys(std::move(doc)), out, json_fields::KeyPath());
    } catch (const json_fields::Refused& r) {
        return base::unexpected(r.error);
    }
    return out;
}

}  // namespace

// Found by argument-dependent lookup from the field reader.
void readValue(const json_fields::Json& v, HS::Attribution& out, const json_fields::KeyPath& path) {
    readHistoryWord(v, kAttributionWords, out, path);
}
void readValue(const json_fields::Json& v, HS::Source& out, const json_fields::KeyPath& path) {
    readHistoryWord(v, kSourceWords, out, path);
}
void readValue(const json_fields::Json& v, HS::Status& out, const json_fields::KeyPath& path) {
    readHistoryWord(v, kStatusWords, out, path);
}

std::string_view wireWord(HS::Attribution a) {
    return historyWordOf(kAttributionWords, a);
}
std::string_view wireWord(HS::Source s) {
    return historyWordOf(kSourceWords, s);
}
std::string_view wireWord(HS::Status s) {
    return historyWordOf(kStatusWords, s);
}

}  // namespace tovra::kit

namespace tovra::kit::json_fields {

// The member's own name becomes the key to look up, so renaming a member changes the JSON it
// reads. The key "run_id" has become "runId" by then and matches #name of R::runId.
#define TOVRA_HISTORY_FIELD(R, name) \
    Field {                          \
#name, &R::name              \
    }

template <>
struct Fields<HS::Actions> {
    using R = HS::Actions;
    static constexpr std::tuple list{
        TOVRA_HISTORY_FIELD(R, removed), TOVRA_HISTORY_FIELD(R, trashed),
        TOVRA_HISTORY_FIELD(R, skipped), TOVRA_HISTORY_FIELD(R, failed),
        TOVRA_HISTORY_FIELD(R, rebuilt), TOVRA_HISTORY_FIELD(R, other)};
};
template <>
struct Fields<HS> {
    using R = HS;
    static constexpr std::tuple list{
        TOVRA_HISTORY_FIELD(R, command),     TOVRA_HISTORY_FIELD(R, runId),
        TOVRA_HISTORY_FIELD(R, attribution), TOVRA_HISTORY_FIELD(R, source),
        TOVRA_HISTORY_FIELD(R, status),      TOVRA_HISTORY_FIELD(R, startedAt),
        TOVRA_HISTORY_FIELD(R, endedAt),     TOVRA_HISTORY_FIELD(R, items),
        TOVRA_HISTORY_FIELD(R, size),        TOVRA_HISTORY_FIELD(R, operationCount),
        TOVRA_HISTORY_FIELD(R, failedTasks), TOVRA_HISTORY_FIELD(R, actions),
        TOVRA_HISTORY_FIELD(R, trashedSize), TOVRA_HISTORY_FIELD(R, entriesCleared)};
};
template <>
struct Fields<HistoryReport> {
    using R = HistoryReport;
    static constexpr std::tuple list{TOVRA_HISTORY_FIELD(R, limit),
                                     TOVRA_HISTORY_FIELD(R, sessions),
                                     TOVRA_HISTORY_FIELD(R, unreadableLines)};
};
template <>
struct Fields<HistoryEntry> {
    using R = HistoryEntry;
    static constexpr std::tuple list{TOVRA_HISTORY_FIELD(R, timestamp),
                                     TOVRA_HISTORY_FIELD(R, action), TOVRA_HISTORY_FIELD(R, path),
                                     TOVRA_HISTORY_FIELD(R, detail),
                                     TOVRA_HISTORY_FIELD(R, pathB64)};
};
template <>
struct Fields<HistoryRun> {
    using R = HistoryRun;
    static constexpr std::tuple list{TOVRA_HISTORY_FIELD(R, runId), TOVRA_HISTORY_FIELD(R, command),
                                     TOVRA_HISTORY_FIELD(R, total),
                                     TOVRA_HISTORY_FIELD(R, truncated),
                                     TOVRA_HISTORY_FIELD(R, entries)};
};
template <>
struct Fields<HistorySearch> {
    using R = HistorySearch;
    static constexpr std::tuple list{TOVRA_HISTORY_FIELD(R, search), TOVRA_HISTORY_FIELD(R, runs)};
};

#undef TOVRA_HISTORY_FIELD

}  // namespace tovra::kit::json_fields

namespace tovra::kit {

base::Expected<HistoryReport, SnapshotReadError> HistoryReport::decode(std::string_view bytes) {
    return readHistoryDocument<HistoryReport>(bytes);
}
base::Expected<HistoryRun, SnapshotReadError> HistoryRun::decode(std::string_view bytes) {
    return readHistoryDocument<HistoryRun>(bytes);
}
base::Expected<HistorySearch, SnapshotReadError> HistorySearch::decode(std::string_view bytes) {
    return readHistoryDocument<HistorySearch>(bytes);
}

// Two runs without a run id share an id when command, start and end are all equal.
std::string HistorySession::id() const {
    if (!runId.empty())
        return runId;
    return command + "|" + startedAt + "|" + endedAt;
}

// Only the end of the command counts, and the leading hyphen is part of it: a bare "dry-run" does
// not match.
bool HistorySession::isDryRun() const {
    return std::string_view(command).ends_with("-dry-run");
}

bool HistorySession::stopped() const {
    return status == Status::cancelled || status == Status::interrupted;
}

std::int64_t HistorySession::bytes() const {
    return HistoryJSON::bytes(size).value_or(0);
}

// The result stays between 0 and bytes(), which keeps freedBytes from going negative. With size "1
// GB" and trashedSize "1.2 GB" it is 1000000000, and nothing counts as freed. Without trashedSize,
// a run that both removed and trashed items reports 0 here, so its whole size counts as freed.
std::int64_t HistorySession::trashedBytes() const {
    if (trashedSize)
        return std::min(HistoryJSON::bytes(*trashedSize).value_or(0), bytes());
    // Without the split, a run that only moved things to the Trash freed nothing.
    return actions.removed == 0 && actions.trashed > 0 ? bytes() : 0;
}

std::int64_t HistorySession::freedBytes() const {
    return bytes() - trashedBytes();
}

// Falls back to the end time when the start is empty or unreadable.
std::optional<QDateTime> HistorySession::startDate() const {
    if (auto d = HistoryJSON::date(startedAt))
        return d;
    return HistoryJSON::date(endedAt);
}

// The readable path is also the fallback when the base64 text does not decode.
std::string HistoryEntry::exactPath() const {
    if (pathB64)
        if (auto exact = base::fromBase64(*pathB64))
            return *exact;
    return path;
}

std::optional<std::int64_t> HistoryEntry::bytes() const {
    return HistoryJSON::bytes(detail);
}

namespace HistoryJSON {

std::optional<QDateTime> date(std::string_view text) {
    // The layout is checked by hand: Qt's parser accepts one-digit fields where the engine
    // always writes two.
    constexpr std::string_view layout = "dddd-dd-dd dd:dd:dd";
    if (text.size() != layout.size())
        return std::nullopt;
    // A 'd' in the layout stands for one digit and any other character must match itself. Text
    // that passes is plain ASCII, so the Latin-1 conversion below loses nothing.
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (layout[i] == 'd' ? !digit : text[i] != layout[i])
            return std::nullopt;
    }
    const QDateTime d =
        QDateTime::fromString(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The layout check lets impossible values through, such as month 13; they are caught here.
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// Spaces are dropped everywhere and letters raised to upper case before matching. "1.5 GB" becomes
// "1.5GB", then 1.5 times 1e9, giving 1500000000.
std::optional<std::int64_t> bytes(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ')
            s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // "B" has to come last, since every other unit ends with it too: tried first, it would leave
    // "1.5G" as the number and fail. A text without a unit matches nothing.
    static constexpr std::array<std::pair<std::string_view, double>, 5> units{
        {{"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"KB", 1e3}, {"B", 1}}};
    for (const auto& [suffix, factor] : units) {
        if (!std::string_view(s).ends_with(suffix))
            continue;
        std::string_view number(s.data(), s.size() - suffix.size());
        // from_chars does not accept a leading plus sign, so it is taken off here.
        if (!number.empty() && number.front() == '+')
            number.remove_prefix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The number must use up everything before the unit; "1.5x GB" and a lone "GB" give
        // nothing.
        if (number.empty() || ec != std::errc() || end != number.data() + number.size())
            return std::nullopt;
        // Written as a negation so that NaN, which from_chars can parse, is turned away along with
        // negative numbers.
        if (!(value >= 0))
            return std::nullopt;
        // The limit below is 2^63, the first value too large for the result. It is tested before
        // the cast because converting an out-of-range double is undefined.
        const double b = std::round(value * factor);  // halves away from zero
        // Beyond a signed 64-bit count (or infinite) is not a size the engine wrote.
        if (!(b < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<std::int64_t>(b);
    }
    return std::nullopt;
}

// Underscores at either end are kept and only the inner ones split the key: "_RUN_ID_" has the
// inner part "RUN_ID" and becomes "_runId_". Likewise "path_b64" becomes "pathB64".
std::string camelKey(std::string_view key) {
    const auto first = key.find_first_not_of('_');
    // An empty key or one made only of underscores has no inner part to convert.
    if (first == std::string_view::npos)
        return std::string(key);
    const auto last = key.find_last_not_of('_');
    const std::string_view inner = key.substr(first, last - first + 1);
    if (inner.find('_') == std::string_view::npos)
        return std::string(key);
    std::string out(key.substr(0, first));
    bool firstPart = true;
    std::size_t from = 0;
    // The last part sets cut to the inner size, so from ends one past it and the loop stops.
    while (from <= inner.size()) {
        auto cut = inner.find('_', from);
        if (cut == std::string_view::npos)
            cut = inner.size();
        const std::string_view part = inner.substr(from, cut - from);
        from = cut + 1;
        // Doubled underscores give an empty part; skipping it makes "run__id" read as "runId".
        if (part.empty())
            continue;
        for (std::size_t i = 0; i < part.size(); ++i) {
            const char c = part[i];
            const bool upper = !firstPart && i == 0;
            // The cast to unsigned char is needed because toupper and tolower are undefined for
            // negative char values, which bytes outside ASCII can be.
            out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                         : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        firstPart = false;
    }
    out += key.substr(last + 1);
    return out;
}

}  // namespace HistoryJSON
}  // namespace tovra::kit
