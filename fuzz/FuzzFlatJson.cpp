// The app's fast reader of flat JSON objects against the general JSON parser: both must take
// and refuse the same texts, and read the same values at the two levels the fast one keeps.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/kit/engine/FlatJson.h"
#include "app/kit/engine/StrictJson.h"
#include "base/Utf8.h"

using namespace tovra::kit;
using json = strict_json::json;

namespace {

bool sameValue(FlatObject& flat, const FlatValue& v, const json& j, bool nested) {
    using K = FlatValue::Kind;
    switch (j.type()) {
        case json::value_t::null:
            return v.kind == K::null;
        case json::value_t::boolean:
            return v.kind == K::boolean && v.boolean == j.get<bool>();
        case json::value_t::string:
            return v.kind == K::string && v.string == j.get_ref<const std::string&>();
        case json::value_t::number_integer:
            return v.kind == K::integer && v.integer == j.get<std::int64_t>();
        case json::value_t::number_unsigned:
            return (v.kind == K::integer && v.integer >= 0 &&
                    static_cast<std::uint64_t>(v.integer) == j.get<std::uint64_t>()) ||
                   (v.kind == K::unsignedInteger && v.unsignedInteger == j.get<std::uint64_t>());
        case json::value_t::number_float:
            return v.kind == K::real && v.real == j.get<double>();
        case json::value_t::object: {
            if (nested)
                return v.kind == K::other;
            if (v.kind != K::object)
                return false;
            // The last of equal keys counts, as in the general parser.
            std::size_t distinct = 0;
            for (FlatMember* m = flat.nestedBegin(v); m != flat.nestedEnd(v); ++m) {
                auto later = std::find_if(m + 1, flat.nestedEnd(v),
                                          [&](const FlatMember& o) { return o.key == m->key; });
                if (later != flat.nestedEnd(v))
                    continue;
                ++distinct;
                auto it = j.find(m->key);
                if (it == j.end() || !sameValue(flat, m->value, *it, true))
                    return false;
            }
            return distinct == j.size();
        }
        default:
            return v.kind == K::other;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The reader's callers hand it valid UTF-8 only.
    if (!tovra::base::isValidUtf8(text))
        return 0;
    static FlatObject flat;
    const bool flatTook = flat.parse(text);

    json doc;
    try {
        doc = strict_json::parse(text.data(), text.size());
    } catch (const strict_json::Error& e) {
        // Numbers beyond a double are read as infinite rather than refused.
        if (flatTook && e.message.find("number overflow") == std::string::npos)
            std::abort();
        return 0;
    }
    if (!doc.is_object()) {
        if (flatTook)
            std::abort();
        return 0;
    }
    if (!flatTook) {
        // Deeper nesting than the reader allows.
        if (std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; }) <
            250)
            std::abort();
        return 0;
    }
    std::size_t distinct = 0;
    for (const FlatMember& m : flat) {
        if (flat.find(m.key) != &m.value)
            continue;
        ++distinct;
        auto it = doc.find(m.key);
        if (it == doc.end() || !sameValue(flat, m.value, *it, false))
            std::abort();
    }
    if (distinct != doc.size())
        std::abort();
    return 0;
}
