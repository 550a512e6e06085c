// Reading and writing the payload records of event lines. Each record is described once by a
// table of (key, member) in declaration order; reading, the required-key check and writing all
// follow that table, so a field cannot be read under one key and written under another.

// Every record's member table is a variant over all field kinds, so code for kinds a record does
// not have is instantiated but never reached; GCC's bounds analysis at -O2 flags it anyway.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/FlatJson.h"
#include "base/JsonText.h"
#include "base/Utf8.h"

namespace tovra::kit {
namespace {

using E = EngineEvent;
using Int = E::Int;
using Keys = E::Battery::Keys;

// The kinds of field a record may have, as pointers to members of R. The kind also sets the rule
// for reading: the plain string, bool and Int must be present, the optional forms may be missing.
// A member of a kind not listed here does not compile in a table, and a new kind needs a branch in
// setField and, if it is text, in isText as well.
template <typename R>
using Member =
    std::variant<std::string R::*, std::optional<std::string> R::*, HeapOptional<std::string> R::*,
                 bool R::*, std::optional<bool> R::*, Int R::*, std::optional<Int> R::*,
                 std::optional<double> R::*, std::optional<Keys> R::*>;

template <typename R>
struct Field {
    std::string_view key;
    Member<R> member;
};

// The general template is declared but not defined, so reading or writing a record type that has
// no table fails to compile instead of handling it as empty.
template <typename R>
struct Fields;  // specialised below: static constexpr std::array list

// The member's name becomes the wire key as it is spelled, so renaming a member of a record
// changes the protocol. Where the key cannot be a C++ name, the entry is written out by hand, as
// "protected" is in the table of Item.
#define TOVRA_FIELD(R, name) \
    Field<R> {               \
#name, &R::name      \
    }

template <>
struct Fields<E::Start> {
    using R = E::Start;
    static constexpr std::array list{TOVRA_FIELD(R, command),  TOVRA_FIELD(R, dryRun),
                                     TOVRA_FIELD(R, platform), TOVRA_FIELD(R, engineVersion),
                                     TOVRA_FIELD(R, arch),     TOVRA_FIELD(R, freeBytes),
                                     TOVRA_FIELD(R, kind)};
};
template <>
struct Fields<E::Env> {
    using R = E::Env;
    static constexpr std::array list{TOVRA_FIELD(R, fullDiskAccess), TOVRA_FIELD(R, admin),
                                     TOVRA_FIELD(R, whitelistCount)};
};
template <>
struct Fields<E::Section> {
    using R = E::Section;
    static constexpr std::array list{
        TOVRA_FIELD(R, id),     TOVRA_FIELD(R, title),   TOVRA_FIELD(R, needsAdmin),
        TOVRA_FIELD(R, group),  TOVRA_FIELD(R, path),    TOVRA_FIELD(R, bundleId),
        TOVRA_FIELD(R, source), TOVRA_FIELD(R, running), TOVRA_FIELD(R, icon)};
};
template <>
struct Fields<E::Item> {
    using R = E::Item;
    // This order sets the order of keys in the written JSON. It differs from the order of the
    // struct's members, which are grouped by how they are stored. Reading does not depend on it.
    // The table has 43 entries, against the limit of 64 that the bit masks in readRecord set.
    static constexpr std::array list{
        TOVRA_FIELD(R, section),     TOVRA_FIELD(R, id),
        TOVRA_FIELD(R, label),       TOVRA_FIELD(R, path),
        TOVRA_FIELD(R, bytes),       TOVRA_FIELD(R, sizeKnown),
        TOVRA_FIELD(R, count),       TOVRA_FIELD(R, selectedByDefault),
        TOVRA_FIELD(R, selectable),  TOVRA_FIELD(R, provisional),
        TOVRA_FIELD(R, risk),        TOVRA_FIELD(R, source),
        TOVRA_FIELD(R, ageDays),     TOVRA_FIELD(R, project),
        TOVRA_FIELD(R, ageLabel),    TOVRA_FIELD(R, recent),
        TOVRA_FIELD(R, cloud),       TOVRA_FIELD(R, parent),
        TOVRA_FIELD(R, coveredBy),   TOVRA_FIELD(R, modified),
        TOVRA_FIELD(R, note),        TOVRA_FIELD(R, kind),
        TOVRA_FIELD(R, withData),    TOVRA_FIELD(R, bundleId),
        TOVRA_FIELD(R, lastUsed),    Field<R>{"protected", &R::protected_},
        TOVRA_FIELD(R, appBytes),    TOVRA_FIELD(R, running),
        TOVRA_FIELD(R, skipReason),  TOVRA_FIELD(R, group),
        TOVRA_FIELD(R, keep),        TOVRA_FIELD(R, width),
        TOVRA_FIELD(R, height),      TOVRA_FIELD(R, similarity),
        TOVRA_FIELD(R, current),     TOVRA_FIELD(R, available),
        TOVRA_FIELD(R, minimumOS),   TOVRA_FIELD(R, releaseNotes),
        TOVRA_FIELD(R, needsAdmin),  TOVRA_FIELD(R, icon),
        TOVRA_FIELD(R, description), TOVRA_FIELD(R, rows),
        TOVRA_FIELD(R, tovraCommand)};
};
template <>
struct Fields<E::Entry> {
    using R = E::Entry;
    static constexpr std::array list{
        TOVRA_FIELD(R, list),      TOVRA_FIELD(R, path),  TOVRA_FIELD(R, name),
        TOVRA_FIELD(R, parent),    TOVRA_FIELD(R, depth), TOVRA_FIELD(R, bytes),
        TOVRA_FIELD(R, state),     TOVRA_FIELD(R, isDir), TOVRA_FIELD(R, provisional),
        TOVRA_FIELD(R, cleanable), TOVRA_FIELD(R, mount), TOVRA_FIELD(R, lastAccess),
        TOVRA_FIELD(R, id),        TOVRA_FIELD(R, kind),  TOVRA_FIELD(R, skipped)};
};
template <>
struct Fields<E::Progress> {
    using R = E::Progress;
    static constexpr std::array list{TOVRA_FIELD(R, section), TOVRA_FIELD(R, done),
                                     TOVRA_FIELD(R, total),   TOVRA_FIELD(R, current),
                                     TOVRA_FIELD(R, bytes),   TOVRA_FIELD(R, stage)};
};
template <>
struct Fields<E::Removed> {
    using R = E::Removed;
    static constexpr std::array list{TOVRA_FIELD(R, section), TOVRA_FIELD(R, path),
                                     TOVRA_FIELD(R, bytes), TOVRA_FIELD(R, to),
                                     TOVRA_FIELD(R, item)};
};
template <>
struct Fields<E::Updated> {
    using R = E::Updated;
    static constexpr std::array list{TOVRA_FIELD(R, section), TOVRA_FIELD(R, id),
                                     TOVRA_FIELD(R, path),    TOVRA_FIELD(R, from),
                                     TOVRA_FIELD(R, to),      TOVRA_FIELD(R, source)};
};
template <>
struct Fields<E::Skipped> {
    using R = E::Skipped;
    static constexpr std::array list{TOVRA_FIELD(R, section), TOVRA_FIELD(R, path),
                                     TOVRA_FIELD(R, reason), TOVRA_FIELD(R, detail),
                                     TOVRA_FIELD(R, item)};
};
template <>
struct Fields<E::TaskResult> {
    using R = E::TaskResult;
    static constexpr std::array list{TOVRA_FIELD(R, id), TOVRA_FIELD(R, title),
                                     TOVRA_FIELD(R, state), TOVRA_FIELD(R, detail)};
};
template <>
struct Fields<E::Hint> {
    using R = E::Hint;
    static constexpr std::array list{TOVRA_FIELD(R, section), TOVRA_FIELD(R, text),
                                     TOVRA_FIELD(R, action)};
};
// Warning and Error have no table of their own: both derive from Message and are read through this
// one.
template <>
struct Fields<E::Message> {
    using R = E::Message;
    static constexpr std::array list{TOVRA_FIELD(R, section), TOVRA_FIELD(R, message),
                                     TOVRA_FIELD(R, fatal)};
};
template <>
struct Fields<E::Need> {
    using R = E::Need;
    static constexpr std::array list{TOVRA_FIELD(R, kind), TOVRA_FIELD(R, id),
                                     TOVRA_FIELD(R, detail)};
};
// The nested object of Battery's "keys" has its own table, so setField and writeRecord can handle
// it by calling the record functions again.
template <>
struct Fields<Keys> {
    using R = Keys;
    static constexpr std::array list{TOVRA_FIELD(R, charging), TOVRA_FIELD(R, adapter)};
};
template <>
struct Fields<E::Battery> {
    using R = E::Battery;
    static constexpr std::array list{TOVRA_FIELD(R, level),
                                     TOVRA_FIELD(R, charging),
                                     TOVRA_FIELD(R, adapter),
                                     TOVRA_FIELD(R, watts),
                                     TOVRA_FIELD(R, health),
                                     TOVRA_FIELD(R, cycles),
                                     TOVRA_FIELD(R, temperature),
                                     TOVRA_FIELD(R, mode),
                                     TOVRA_FIELD(R, limit),
                                     TOVRA_FIELD(R, sail),
                                     TOVRA_FIELD(R, target),
                                     TOVRA_FIELD(R, adapterOff),
                                     TOVRA_FIELD(R, chargingAllowed),
                                     TOVRA_FIELD(R, supported),
                                     TOVRA_FIELD(R, canLimit),
                                     TOVRA_FIELD(R, canCutAdapter),
                                     TOVRA_FIELD(R, keys),
                                     TOVRA_FIELD(R, helper),
                                     TOVRA_FIELD(R, optimizedCharging)};
};
template <>
struct Fields<E::SectionEnd> {
    using R = E::SectionEnd;
    static constexpr std::array list{TOVRA_FIELD(R, id)};
};
template <>
struct Fields<E::Summary> {
    using R = E::Summary;
    static constexpr std::array list{
        TOVRA_FIELD(R, bytes),   TOVRA_FIELD(R, items),      TOVRA_FIELD(R, skipped),
        TOVRA_FIELD(R, failed),  TOVRA_FIELD(R, freeBefore), TOVRA_FIELD(R, freeAfter),
        TOVRA_FIELD(R, partial), TOVRA_FIELD(R, cancelled),  TOVRA_FIELD(R, planFile),
        TOVRA_FIELD(R, groups),  TOVRA_FIELD(R, rows)};
};

#undef TOVRA_FIELD

// Decides from the member's type alone. Giving a record a new plain field therefore makes lines
// without that key unreadable; a field that some engine lines leave out has to be an optional.
template <typename R>
bool isRequired(const Member<R>& m) {
    return std::holds_alternative<std::string R::*>(m) || std::holds_alternative<bool R::*>(m) ||
           std::holds_alternative<Int R::*>(m);
}

// Keys to small indices. The wire's key sets are small and their lengths and a few bytes tell
// them apart: probing an open table beats hashing every key of every line in full.
class KeyTable {
  public:
    // Places each key at its computed slot or, when that is taken, at the next free one, wrapping
    // at the end. The table keeps views and not copies, so the text of the keys must outlive it.
    template <typename Keys>
    explicit KeyTable(const Keys& keys) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::size_t s = slot(keys[i]);
            while (slots_[s].index >= 0)
                s = (s + 1) % slotCount;
            slots_[s] = {keys[i], static_cast<int>(i)};
        }
    }

    // The index of `key`, or -1.
    int find(std::string_view key) const {
        // One return serves both ends of the search: an empty slot holds index -1, which is the
        // answer for an unknown key. The loop ends because the key sets are far smaller than the
        // table, so an empty slot is always reached.
        for (std::size_t s = slot(key);; s = (s + 1) % slotCount) {
            const Slot& at = slots_[s];
            if (at.index < 0 || at.key == key)
                return at.index;
        }
    }

  private:
    static constexpr std::size_t slotCount = 256;  // at least twice the largest key set
    static std::size_t slot(std::string_view k) {
        // An empty key can come in from the wire, and the formula below would read its first and
        // last byte.
        if (k.empty())
            return 0;
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(k[i]); };
        // Mixes the length with the first, middle and last byte. For "id" that is 2*37 + 105*3 +
        // 100*11 + 100*5 = 1989, and 1989 % 256 gives slot 197. Keys that agree in all four parts
        // share a slot and are told apart by the full comparison in find.
        return (k.size() * 37 + at(0) * 3 + at(k.size() / 2) * 11 + at(k.size() - 1) * 5) %
               slotCount;
    }
    struct Slot {
        std::string_view key;
        // A negative index marks the slot as empty; the constructor and find both rely on it.
        int index = -1;
    };
    std::array<Slot, slotCount> slots_{};
};

template <typename R>
std::array<std::string_view, std::tuple_size_v<decltype(Fields<R>::list)>> keysOf() {
    // The views point at the string literals in the static table, so they stay valid for the whole
    // run of the program.
    std::array<std::string_view, std::tuple_size_v<decltype(Fields<R>::list)>> keys;
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = Fields<R>::list[i].key;
    return keys;
}

template <typename R>
bool isText(const Member<R>& m) {
    return std::holds_alternative<std::string R::*>(m) ||
           std::holds_alternative<std::optional<std::string> R::*>(m) ||
           std::holds_alternative<HeapOptional<std::string> R::*>(m);
}

template <typename R>
using KeyArray = std::array<std::string, std::tuple_size_v<decltype(Fields<R>::list)>>;

// Each text field's exact twin key ("pathB64" for "path"); empty for the other fields, which
// the wire never writes a twin for.
template <typename R>
KeyArray<R> twinKeysOf() {
    // These names are built at run time and owned by the array, unlike the plain keys, which are
    // literals.
    KeyArray<R> keys;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (isText<R>(Fields<R>::list[i].member))
            keys[i] = base::exactKey(Fields<R>::list[i].key);
    return keys;
}

// Per record: key -> field index, twin key -> the index of the field it holds the exact bytes
// of, and the mask of required fields.
template <typename R>
struct Index {
    // The order of these members matters: byTwin is built from twinViews(), which reads twinNames,
    // so twinNames must be declared before it. byTwin then keeps views into those strings, so an
    // Index must not be copied or moved; get() hands out a reference to the one instance.
    KeyTable byKey{keysOf<R>()};
    KeyArray<R> twinNames = twinKeysOf<R>();
    KeyTable byTwin{twinViews()};
    std::uint64_t required = 0;

    Index() {
        const auto& list = Fields<R>::list;
        // Each field has one bit in the 64-bit masks here and in readRecord, and one place in its
        // array of 64 twins. A larger record needs wider masks.
        static_assert(std::tuple_size_v<std::decay_t<decltype(list)>> <= 64);
        for (unsigned i = 0; i < list.size(); ++i) {
            // For Env, fullDiskAccess is optional while admin and whitelistCount are plain, so
            // bits 1 and 2 are set and the mask is 6.
            if (isRequired<R>(list[i].member))
                required |= std::uint64_t{1} << i;
        }
    }
    std::array<std::string_view, std::tuple_size_v<decltype(Fields<R>::list)>> twinViews() const {
        std::array<std::string_view, std::tuple_size_v<decltype(Fields<R>::list)>> v;
        // Fields without a twin get a placeholder instead of being left out, so that position i in
        // the table still means field i. readRecord looks up a key here only when it ends with the
        // twin suffix.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = twinNames[i].empty() ? std::string_view("\0") : std::string_view(twinNames[i]);
        return v;
    }
    static const Index& get() {
        // Built on the first use of the record type and then shared; C++ guarantees that this
        // happens once even when several threads decode.
        static const Index index;
        return index;
    }
};

// Declared ahead because setField and readRecord call each other: a field of kind Keys is itself a
// record.
template <typename R>
bool readRecord(FlatObject& o, FlatMember* first, FlatMember* last, R& out);

// Sets one field from a present, non-null value; false when the JSON type does not fit. Text is
// taken from the reader, not copied: the line's object is read once.
template <typename R>
bool setField(FlatObject& o, R& r, const Member<R>& member, FlatValue& v) {
    using K = FlatValue::Kind;
    // The variant tells which kind of member this is, and the matching branch below is chosen at
    // compile time for each kind. A false from any branch makes readRecord give up, and with it
    // the whole line is dropped.
    return std::visit(
        [&](auto ptr) -> bool {
            using T = std::remove_reference_t<decltype(r.*ptr)>;
            if constexpr (std::is_same_v<T, std::string> ||
                          std::is_same_v<T, std::optional<std::string>> ||
                          std::is_same_v<T, HeapOptional<std::string>>) {
                if (v.kind != K::string)
                    return false;
                // The text leaves the parsed value here, so this member of the object must not be
                // read for its text again.
                r.*ptr = std::move(v.string);
                return true;
            } else if constexpr (std::is_same_v<T, bool> ||
                                 std::is_same_v<T, std::optional<bool>>) {
                if (v.kind != K::boolean)
                    return false;
                r.*ptr = v.boolean;
                return true;
            } else if constexpr (std::is_same_v<T, Int> || std::is_same_v<T, std::optional<Int>>) {
                Int i;
                if (!asInt64(v, i))
                    return false;
                r.*ptr = i;
                return true;
            } else if constexpr (std::is_same_v<T, std::optional<double>>) {
                // A number without a fraction may come as an integer kind, so all three number
                // kinds are taken: a temperature sent as 31 is stored as 31.0.
                switch (v.kind) {
                    case K::integer:
                        r.*ptr = static_cast<double>(v.integer);
                        return true;
                    case K::unsignedInteger:
                        r.*ptr = static_cast<double>(v.unsignedInteger);
                        return true;
                    case K::real:
                        r.*ptr = v.real;
                        return true;
                    default:
                        return false;
                }
            } else {
                static_assert(std::is_same_v<T, std::optional<Keys>>);
                if (v.kind != K::object)
                    return false;
                // The nested record is filled in a local first, so the field is set only once all
                // of it has been read. Its members lie in the same FlatObject, between the two
                // nested bounds. Both texts of Keys are required, so a "keys" object with just one
                // of them drops the battery line.
                Keys keys;
                if (!readRecord(o, o.nestedBegin(v), o.nestedEnd(v), keys))
                    return false;
                r.*ptr = std::move(keys);
                return true;
            }
        },
        member);
}

// Fills `out` in one pass over the members, then applies the exact twins, then checks that the
// required fields came. On false `out` may be partly filled, so the caller has to throw it away,
// as readAs, readMessageAs and setField do.
template <typename R>
bool readRecord(FlatObject& o, FlatMember* first, FlatMember* last, R& out) {
    const Index<R>& index = Index<R>::get();
    const auto& list = Fields<R>::list;
    // Bit i is set while field i holds a value from the line. It serves both the check for
    // required fields and the check that a twin has a text to stand for.
    std::uint64_t seen = 0;
    // Exact twins apply once every text has been read, whatever the members' order.
    std::uint64_t twins = 0;
    // An entry counts only while its bit in `twins` is set. The pointers lead into the reader's
    // members and hold until its next parse.
    std::array<FlatMember*, 64> twinOf{};
    for (FlatMember* m = first; m != last; ++m) {
        const int found = index.byKey.find(m->key);
        // A key that is neither a field nor a twin is passed over without failing. This is how the
        // envelope's own keys get through, and how a line with additional keys still reads.
        if (found < 0) {
            if (m->key.ends_with(base::kExactSuffix)) {
                const int text = index.byTwin.find(m->key);
                if (text >= 0) {
                    const auto i = static_cast<unsigned>(text);
                    if (m->value.kind == FlatValue::Kind::null) {
                        // A null twin takes back an earlier duplicate, just as a null does for a
                        // plain field below; the text read under the plain key then stands.
                        twins &= ~(std::uint64_t{1} << i);
                    } else {
                        if (m->value.kind != FlatValue::Kind::string)
                            return false;
                        twins |= std::uint64_t{1} << i;
                        twinOf[i] = m;
                    }
                }
            }
            continue;
        }
        const auto i = static_cast<unsigned>(found);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (m->value.kind == FlatValue::Kind::null) {
            // null reads as absent; a later duplicate key wins, so clear what an earlier one set.
            std::visit(
                [&](auto ptr) {
                    using T = std::remove_reference_t<decltype(out.*ptr)>;
                    // Clearing the bit as well as the value means that a null for a required field
                    // fails the final check: an item with "count":null is dropped, while
                    // "path":null just leaves the path absent.
                    out.*ptr = T{};
                },
                list[i].member);
            seen &= ~bit;
            continue;
        }
        if (!setField(o, out, list[i].member, m->value))
            return false;
        seen |= bit;
    }
    // Runs until no higher bit is left. With a twin for an item's path alone, field 3, `twins` is
    // 8: the loop looks at bits 0 to 3 and stops at 4.
    for (unsigned i = 0; twins >> i; ++i) {
        if (!((twins >> i) & 1))
            continue;
        // A twin stands for its text: one that does not decode, or has no text, drops the line.
        auto exact = base::fromBase64(twinOf[i]->value.string);
        if (!exact || !((seen >> i) & 1))
            return false;
        std::visit(
            [&](auto ptr) {
                using T = std::remove_reference_t<decltype(out.*ptr)>;
                // The visit must compile for all kinds of member, so the assignment is limited to
                // the text kinds. Other kinds never get here, since twinKeysOf gives them no twin
                // name.
                if constexpr (std::is_same_v<T, std::string> ||
                              std::is_same_v<T, std::optional<std::string>> ||
                              std::is_same_v<T, HeapOptional<std::string>>)
                    out.*ptr = std::move(*exact);
            },
            list[i].member);
    }
    // Compares just the required bits. For Env, with mask 6, a line that has "admin" but no
    // "whitelistCount" leaves 2 and fails; a missing "fullDiskAccess" makes no difference.
    return (seen & index.required) == index.required;
}

// A new event of case R made in its place at the end of `out`: an item is large, and
// moving it into an event and the event into the list was a tenth of a long list's decoding.
template <typename R>
struct InPlace {
    // The payload is made straight in the event's place in the list (from an empty record: the
    // variant cannot tell that the records, nested in the event, may be made from nothing).
    operator E::Payload() const { return E::Payload(R{}); }
};
template <typename R>
R& emplaceRecord(std::vector<E>& out) {
    // The event was just made with an R in it, so get cannot return null. The reference is good
    // until `out` grows or shrinks; the readers below are done with it by then.
    return *out.emplace_back(InPlace<R>{}).template get<R>();
}

// Reads the payload into a new event at the end of `out`, built there so that the large record
// is never moved; a payload that does not read leaves `out` as it was.
template <typename R>
bool readAs(FlatObject& o, std::vector<E>& out) {
    R& r = emplaceRecord<R>(out);
    if (readRecord(o, o.begin(), o.end(), r))
        return true;
    // The half-filled event has to go, since a caller of decodeInto collects many lines in the
    // same list and earlier events must stay as they were.
    out.pop_back();
    return false;
}

// As readAs, for the two records that share Message's fields. The event is made as R, so
// get<Warning>() and get<Error>() tell them apart later, while the fields are read through the
// base, for which the table exists.
template <typename R>
bool readMessageAs(FlatObject& o, std::vector<E>& out) {
    R& r = emplaceRecord<R>(out);
    if (readRecord(o, o.begin(), o.end(), static_cast<E::Message&>(r)))
        return true;
    out.pop_back();
    return false;
}

using Reader = bool (*)(FlatObject&, std::vector<E>&);

// Wire word -> reader, in the order of EngineEvent::Payload.
constexpr std::array<std::pair<std::string_view, Reader>, 17> readerList{{
    {"start", &readAs<E::Start>},
    {"env", &readAs<E::Env>},
    {"section", &readAs<E::Section>},
    {"item", &readAs<E::Item>},
    {"entry", &readAs<E::Entry>},
    {"progress", &readAs<E::Progress>},
    {"removed", &readAs<E::Removed>},
    {"updated", &readAs<E::Updated>},
    {"skipped", &readAs<E::Skipped>},
    {"task", &readAs<E::TaskResult>},
    {"hint", &readAs<E::Hint>},
    {"warning", &readMessageAs<E::Warning>},
    {"error", &readMessageAs<E::Error>},
    {"need", &readAs<E::Need>},
    {"battery", &readAs<E::Battery>},
    {"section_end", &readAs<E::SectionEnd>},
    {"summary", &readAs<E::Summary>},
}};

// Finds the reader for a wire word, or null when the word is not known; decodeLine turns that into
// an Unknown event.
Reader readerOf(std::string_view type) {
    static const KeyTable table = [] {
        // This array lives only while the table is built. The table copies the views out of it,
        // and those point at the literals in readerList.
        std::array<std::string_view, readerList.size()> words;
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = readerList[i].first;
        return KeyTable(words);
    }();
    const int i = table.find(type);
    return i < 0 ? nullptr : readerList[static_cast<std::size_t>(i)].second;
}

// ---- writing ----

void appendDouble(std::string& out, double d) {
    // A null reads back as an absent value, so a temperature that is not finite is lost in writing
    // but the line stays readable.
    if (!std::isfinite(d)) {
        out += "null";  // JSON has no form for these; no reader would take anything else
        return;
    }
    char buf[32];
    // Gives the shortest digits that read back as the same number, with a point whatever the
    // locale. The longest double takes fewer than the 32 characters, so the result needs no check.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

// Writes the fields in table order, leaving out absent optionals. A Removed with section "a", path
// "/b", to "c" and nothing else gives {"section":"a","path":"/b","to":"c"}. The envelope is not
// written, so decode would not take this text as a line.
template <typename R>
std::string writeRecord(const R& r) {
    std::string out = "{";
    bool first = true;
    auto key = [&](std::string_view k) {
        // The comma depends on what has been written and not on the place in the table, because
        // the first fields of a record may be absent optionals.
        if (!first)
            out += ',';
        first = false;
        base::appendJsonString(out, k, base::JsonEscaping::standard);
        out += ':';
    };
    for (const auto& field : Fields<R>::list) {
        std::visit(
            [&](auto ptr) {
                const auto& value = r.*ptr;
                auto put = [&](const auto& v) {
                    using V = std::remove_cvref_t<decltype(v)>;
                    key(field.key);
                    if constexpr (std::is_same_v<V, std::string>) {
                        // When appendJsonString reports true, the exact twin follows its text
                        // under the same field's key with the suffix, and readRecord puts the
                        // original bytes back from it.
                        if (base::appendJsonString(out, v, base::JsonEscaping::standard))
                            base::appendExactTwin(out, field.key, v, base::JsonEscaping::standard);
                    } else if constexpr (std::is_same_v<V, bool>) {
                        out += v ? "true" : "false";
                    } else if constexpr (std::is_same_v<V, Int>) {
                        out += std::to_string(v);
                    } else if constexpr (std::is_same_v<V, double>) {
                        appendDouble(out, v);
                    } else {
                        // The one kind left is Keys, written as a nested object by the same
                        // function.
                        out += writeRecord(v);
                    }
                };
                // Catches std::optional and HeapOptional alike, since both have has_value and
                // dereference the same way. Plain members have no such method and are written even
                // when empty, zero or false, as the reader requires their keys.
                if constexpr (requires { value.has_value(); }) {
                    if (value)
                        put(*value);
                } else {
                    put(value);
                }
            },
            field.member);
    }
    out += '}';
    return out;
}

}  // namespace

namespace {

// The run of the line when it is a version-1 event whose payload reads; its event then ends `out`.
const FlatValue* decodeLine(std::string_view line, std::vector<E>& out) {
    // One reader per thread: its buffers survive from line to line.
    thread_local FlatObject object;
    // After a repair `line` is a view into this string, so it is declared outside the block and
    // lives until the function returns.
    std::string repairedLine;
    if (!base::isValidUtf8(line)) {
        repairedLine = base::repairedUtf8(line);
        line = repairedLine;
    }
    if (!object.parse(line))
        return nullptr;

    // The envelope is checked before the payload, so a bad line is refused before anything is
    // added to `out`. The fourth envelope key, "ts", is not looked at.
    const FlatValue* v = object.find("v");
    const FlatValue* type = object.find("type");
    const FlatValue* run = object.find("run");
    if (!v || !type || !run)
        return nullptr;
    if (type->kind != FlatValue::Kind::string || run->kind != FlatValue::Kind::string)
        return nullptr;
    std::int64_t version;
    if (!asInt64(*v, version) || version != 1)
        return nullptr;

    Reader reader = readerOf(type->string);
    if (!reader) {
        // An unknown word is not a failure: the event is added and the line counts as read, but
        // its payload is not looked at.
        out.push_back(EngineEvent{EngineEvent::Unknown{type->string}});
        return run;
    }
    // No record has a field named "run": taking the payload's text leaves the run's in place.
    return reader(object, out) ? run : nullptr;
}

}  // namespace

std::optional<EngineEvent::Decoded> EngineEvent::decode(std::string_view line) {
    // decodeLine appends to a list, so a single line gets a list of its own. It holds exactly one
    // event whenever decodeLine returns a run.
    std::vector<E> one;
    std::string run;
    {
        const FlatValue* r = decodeLine(line, one);
        if (!r)
            return std::nullopt;
        // Copied because the value belongs to the thread's shared reader, which the next line
        // decoded on this thread overwrites.
        run = r->string;
    }
    return Decoded{std::move(run), std::move(one.front())};
}

// True means that exactly one event was added at the end of `out`. Lines may be decoded on several
// threads at once as long as each thread has its own list.
bool EngineEvent::decodeInto(std::string_view line, std::vector<EngineEvent>& out) {
    return decodeLine(line, out) != nullptr;
}

// The overloads from here on are the way in from outside to writeRecord, which is local to this
// source. A new record type needs its table above and an overload here.
std::string toJson(const EngineEvent::Start& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Env& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Section& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Item& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Entry& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Progress& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Removed& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Updated& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Skipped& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::TaskResult& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Hint& r) {
    return writeRecord(r);
}
// Also takes a Warning or an Error through their common base. The text does not say which of the
// two it was.
std::string toJson(const EngineEvent::Message& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Need& r) {
    return writeRecord(r);
}
// "keys" comes out as an object inside this one and is left out altogether when the battery record
// has none.
std::string toJson(const EngineEvent::Battery& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Battery::Keys& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::SectionEnd& r) {
    return writeRecord(r);
}
std::string toJson(const EngineEvent::Summary& r) {
    return writeRecord(r);
}

}  // namespace tovra::kit
