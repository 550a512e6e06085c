/*
 * Splits any text into core, pre-release and build elements and orders versions by them. Both
 * version types use the same splitter; the first keeps its elements as text and can be compared,
 * the second reads the core as integers and may refuse. Comparison goes through the parts in that
 * order, and the first difference decides.
 */
#include "engine/store/core/SemVer.h"

#include <charconv>

namespace tovra::store {
namespace {

struct Parts {
    std::vector<std::string> core, prerelease, build;
};

// Empty pieces are dropped, so "1..2." gives "1" and "2", and an empty part gives no elements.
std::vector<std::string> elements(std::string_view part) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= part.size()) {
        std::size_t dot = part.find('.', start);
        if (dot == std::string_view::npos)
            dot = part.size();
        if (dot > start)
            out.emplace_back(part.substr(start, dot - start));
        start = dot + 1;
    }
    return out;
}

// Core before the first "-" or "+", pre-release after that "-" up to the first "+", build after
// the first "+"; later dashes and plus signs stay in their part.
Parts split(std::string_view text) {
    Parts p;
    // "1.2-rc-1+b+2" splits into core 1 and 2, pre-release "rc-1" and build "b+2".
    const std::size_t coreEnd = text.find_first_of("-+");
    p.core = elements(text.substr(0, coreEnd));
    if (coreEnd == std::string_view::npos)
        return p;
    std::string_view rest = text.substr(coreEnd);
    if (rest[0] == '-') {
        const std::size_t plus = rest.find('+');
        // The plus position counts the leading dash, hence one less for the length; npos passes
        // through and takes the rest.
        p.prerelease = elements(rest.substr(1, plus == std::string_view::npos ? plus : plus - 1));
        if (plus == std::string_view::npos)
            return p;
        rest = rest.substr(plus);
    }
    p.build = elements(rest.substr(1));
    return p;
}

bool allDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Unsigned decimal numbers of any length by value.
int compareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a[0] == '0')
        a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0')
        b.remove_prefix(1);
    // Without leading zeros the longer number is larger, and equal lengths compare correctly as
    // text. No conversion means no overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::size_t withoutTrailingZeros(const std::vector<std::string>& v) {
    std::size_t n = v.size();
    while (n > 0 && v[n - 1] == "0")
        --n;
    return n;
}

}  // namespace

Ordering compareSemVerElements(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        const bool na = allDigits(a[i]), nb = allDigits(b[i]);
        if (na && nb) {
            // Equal values written differently (01 and 1) go on to the next element.
            if (const int c = compareNumbers(a[i], b[i]))
                return c < 0 ? Ordering::ascending : Ordering::descending;
            continue;
        }
        // A number ranks below text, so 1 comes before "alpha"; two texts compare byte by byte.
        if (na)
            return Ordering::ascending;
        if (nb)
            return Ordering::descending;
        return a[i] < b[i] ? Ordering::ascending : Ordering::descending;
    }
    // Reached when the shared elements are equal in value. Trailing "0" elements do not count: 1.0
    // equals 1, while 1.2 ranks above 1.
    const std::size_t x = withoutTrailingZeros(a), y = withoutTrailingZeros(b);
    return x < y ? Ordering::ascending : x > y ? Ordering::descending : Ordering::same;
}

UniversalSemVer::UniversalSemVer(std::string raw) : rawValue(std::move(raw)) {
    // Reads rawValue because raw has already been moved from.
    Parts p = split(rawValue);
    coreElements = std::move(p.core);
    prereleaseElements = std::move(p.prerelease);
    buildElements = std::move(p.build);
}

Ordering UniversalSemVer::compare(const UniversalSemVer& other) const {
    if (Ordering o = compareSemVerElements(coreElements, other.coreElements); o != Ordering::same)
        return o;
    // A pre-release ranks below its release: 1.0-beta comes before 1.0. This must be settled
    // before the element comparison, which would rank the empty list lower.
    const bool mine = !prereleaseElements.empty(), theirs = !other.prereleaseElements.empty();
    if (mine != theirs)
        return mine ? Ordering::ascending : Ordering::descending;
    if (Ordering o = compareSemVerElements(prereleaseElements, other.prereleaseElements);
        o != Ordering::same)
        return o;
    // Build elements count here, unlike in standard semantic versioning: 1.0+2 ranks above 1.0+1.
    return compareSemVerElements(buildElements, other.buildElements);
}

std::optional<UniversalSemVerInt> UniversalSemVerInt::read(const std::string& raw) {
    Parts p = split(raw);
    UniversalSemVerInt v;
    for (const std::string& e : p.core) {
        std::string_view s = e;
        const bool plus = !s.empty() && s[0] == '+';
        if (plus)
            s.remove_prefix(1);
        if (s.empty() || s[0] == '+' || (s[0] == '-' && (plus || s.size() == 1)))
            return std::nullopt;
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The whole element must be a number that fits 64 signed bits; "1.x" or an overflowing
        // element refuses the entire version.
        if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        v.coreIntegers.push_back(n);
    }
    // Pads with zeros, so "2" reads as 2, 0, 0 and an empty core as three zeros; elements beyond
    // three are kept.
    while (v.coreIntegers.size() < 3)
        v.coreIntegers.push_back(0);
    v.prereleaseElements = std::move(p.prerelease);
    v.buildElements = std::move(p.build);
    v.rawValue = raw;
    return v;
}

}  // namespace tovra::store
