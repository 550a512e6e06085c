/*
 * Reads version texts into numbers, letter runs and separators, and orders them in two separate
 * ways. Scanner walks the UTF-8 text and components() builds the segments that the rest works on.
 * Version::compare and the operators use the lenient compareTexts, while versionOrder builds
 * normalised keys through orderKey and compares those fully. operatingSystemVersion uses the same
 * segments but keeps just their numbers.
 */
#include "engine/updates/core/Version.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace tovra::updates {
namespace {

using Segment = Version::Segment;
using Atom = Segment::Atom;

bool isSpace(UChar32 c) {
    return u_isUWhiteSpace(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85;
}
// Spaces count here so that a run begun by punctuation also takes the blanks inside it: in "1 - 2"
// the separator is "- ". Blanks alone never split a component, since each read skips them first.
bool isSeparator(UChar32 c) {
    return isSpace(c) || u_ispunct(c);
}
// Defined by exclusion, so symbols such as + and the U+FFFD that stands for malformed bytes are
// letters too. Together with oddDigit this leaves no character that components() cannot consume.
bool isLetter(UChar32 c) {
    return !isSeparator(c) && !u_isdigit(c);
}

class Scanner {
  public:
    explicit Scanner(std::string_view s) : s_(s) {}

    bool atEnd() {
        skipSpaces();
        return pos_ >= s_.size();
    }

    // Leaves the position before the sign or character when no ASCII digit follows, so the caller
    // can try another kind of read. A sign directly before a digit belongs to the number: "3-4"
    // gives 3 and then -4, without a separator.
    std::optional<std::int64_t> integer() {
        skipSpaces();
        std::size_t i = pos_;
        bool negative = false;
        if (i < s_.size() && (s_[i] == '+' || s_[i] == '-'))
            negative = s_[i++] == '-';
        if (i >= s_.size() || s_[i] < '0' || s_[i] > '9')
            return std::nullopt;
        // Out of range reads as the largest or smallest value, as the scanner does.
        std::int64_t value = 0;
        bool saturated = false;
        constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
        for (; i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; ++i) {
            const int d = s_[i] - '0';
            // Tested before multiplying, because signed overflow is undefined. Once saturated, the
            // loop still runs over the remaining digits so that they are not read as a second
            // number.
            if (!saturated && value > (max - d) / 10)
                saturated = true;
            if (!saturated)
                value = value * 10 + d;
        }
        pos_ = i;
        if (saturated)
            return negative ? std::numeric_limits<std::int64_t>::min() : max;
        return negative ? -value : value;
    }

    template <typename Pred>
    std::string run(Pred pred) {
        skipSpaces();
        const std::size_t start = pos_;
        while (pos_ < s_.size()) {
            std::size_t next = pos_;
            UChar32 c = peek(next);
            if (!pred(c))
                break;
            pos_ = next;
        }
        return std::string(s_.substr(start, pos_ - start));
    }

    // A digit of another script: neither a number to the integer read nor a letter. It is
    // taken, with the letters that follow, as a string so that every text reads to the end.
    std::string oddDigit() {
        std::size_t next = pos_;
        peek(next);
        const std::size_t start = pos_;
        pos_ = next;
        run(isLetter);
        return std::string(s_.substr(start, pos_ - start));
    }

  private:
    // Decodes the character at next and moves next past it; pos_ stays put, so a caller can look
    // at a character and decide not to take it. Malformed input comes back negative from U8_NEXT
    // and is mapped to U+FFFD.
    UChar32 peek(std::size_t& next) const {
        UChar32 c;
        std::int32_t i = static_cast<std::int32_t>(next);
        U8_NEXT(s_.data(), i, static_cast<std::int32_t>(s_.size()), c);
        next = static_cast<std::size_t>(i);
        return c < 0 ? 0xFFFD : c;
    }
    void skipSpaces() {
        while (pos_ < s_.size()) {
            std::size_t next = pos_;
            if (!isSpace(peek(next)))
                break;
            pos_ = next;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

const std::vector<Atom>* atomsOf(const Segment& s) {
    const auto* c = std::get_if<Segment::Component>(&s.value);
    return c ? &c->atoms : nullptr;
}

using Result = Version::CheckingResult;

// Walks both segment lists in step. components() puts a component, possibly empty, before each
// separator, so equal indexes hold the same kind in both lists and separator texts never influence
// the result.
Result compareTexts(std::string_view ta, std::string_view tb) {
    const std::vector<Segment> a = components(ta), b = components(tb);
    const std::size_t shorter = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        const auto *xa = atomsOf(a[i]), *xb = atomsOf(b[i]);
        if (!xa || !xb)
            continue;
        // Just the atoms present on both sides are compared: 1.2b against 1.2 agrees on 2, and the
        // b is not looked at.
        const std::size_t n = std::min(xa->size(), xb->size());
        for (std::size_t k = 0; k < n; ++k) {
            const auto& va = (*xa)[k].value;
            const auto& vb = (*xb)[k].value;
            const auto* na = std::get_if<std::int64_t>(&va);
            const auto* nb = std::get_if<std::int64_t>(&vb);
            if (na && nb) {
                if (*na != *nb)
                    return *na > *nb ? Result::newer : Result::older;
            } else if (!na && !nb) {
                const int c = std::get<std::string>(va).compare(std::get<std::string>(vb));
                if (c != 0)
                    return c < 0 ? Result::older : Result::newer;
            } else {
                // A number beats letters in the same place, so 1.0 is newer than 1.b.
                return na ? Result::newer : Result::older;
            }
        }
    }
    if (a.size() == b.size())
        return Result::equal;
    const bool aLonger = a.size() > b.size();
    const std::vector<Segment>& longer = aLonger ? a : b;
    // The first extra component decides, by its first atom alone. Against 1.2, the text 1.2.0 is
    // equal, 1.2.1 is newer and 1.2.b is older, letters being taken as a pre-release mark. If just
    // a separator is left over, as in "1.2.", the texts are equal.
    for (std::size_t i = shorter; i < longer.size(); ++i) {
        const auto* atoms = atomsOf(longer[i]);
        if (!atoms)
            continue;
        if (!atoms->empty()) {
            if (const auto* n = std::get_if<std::int64_t>(&atoms->front().value)) {
                if (*n == 0)
                    return Result::equal;
                return aLonger ? Result::newer : Result::older;
            }
        }
        return aLonger ? Result::older : Result::newer;
    }
    return Result::equal;
}

// Components without separators, trailing zero or empty components dropped, so that 1.0 and
// 1 and 1-0 are the same key.
std::vector<std::vector<Atom>> orderKey(const std::optional<std::string>& text) {
    std::vector<std::vector<Atom>> key;
    if (!text)
        return key;
    for (Segment& s : components(*text))
        if (auto* c = std::get_if<Segment::Component>(&s.value))
            key.push_back(std::move(c->atoms));
    auto zeroOrEmpty = [](const std::vector<Atom>& atoms) {
        return atoms.empty() ||
               (atoms.size() == 1 &&
                atoms[0].value == std::variant<std::int64_t, std::string>(std::int64_t{0}));
    };
    // Zeros are dropped from the end only: 1.0.0 becomes the key of 1, while 1.0.2 keeps its
    // middle zero. A component such as 0b has two atoms and stays.
    while (!key.empty() && zeroOrEmpty(key.back()))
        key.pop_back();
    return key;
}

std::weak_ordering atomOrder(const Atom& a, const Atom& b) {
    // The index is the position in the variant, so changing the order of the alternatives in Atom
    // would change the sorting.
    if (a.value.index() != b.value.index())
        return a.value.index() <=> b.value.index();  // numbers before strings
    if (const auto* n = std::get_if<std::int64_t>(&a.value))
        return *n <=> std::get<std::int64_t>(b.value);
    return std::get<std::string>(a.value).compare(std::get<std::string>(b.value)) <=> 0;
}

std::weak_ordering textOrder(const std::optional<std::string>& a,
                             const std::optional<std::string>& b) {
    // Presence is settled before the keys are built, because an absent text and "0" both give an
    // empty key and would otherwise tie.
    if (a.has_value() != b.has_value())
        return a.has_value() ? std::weak_ordering::greater : std::weak_ordering::less;
    const auto ka = orderKey(a), kb = orderKey(b);
    return std::lexicographical_compare_three_way(
        ka.begin(), ka.end(), kb.begin(), kb.end(), [](const auto& x, const auto& y) {
            return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end(),
                                                          atomOrder);
        });
}

}  // namespace

// Collects atoms until a separator or the end closes the component: "1.2b" gives [1], ".", [2, b].
// A leading separator produces an empty component before it, which keeps the alternation that
// compareTexts relies on; a trailing one adds no component after it.
std::vector<Segment> components(std::string_view text) {
    std::vector<Segment> out;
    std::vector<Atom> atoms;
    Scanner scanner(text);
    while (!scanner.atEnd()) {
        // Built in place: GCC mistakes moved-from temporaries of these variants for
        // uninitialised ones.
        if (auto n = scanner.integer()) {
            atoms.emplace_back().value.emplace<std::int64_t>(*n);
            continue;
        }
        // Tried after the number, so a minus directly before a digit has already been taken as a
        // sign and does not arrive here.
        std::string separator = scanner.run(isSeparator);
        if (!separator.empty()) {
            out.emplace_back().value.emplace<Segment::Component>().atoms.swap(atoms);
            out.emplace_back().value.emplace<Segment::Separator>().text.swap(separator);
            atoms.clear();
            continue;
        }
        std::string letters = scanner.run(isLetter);
        atoms.emplace_back().value.emplace<std::string>(letters.empty() ? scanner.oddDigit()
                                                                        : std::move(letters));
    }
    if (!atoms.empty())
        out.emplace_back().value.emplace<Segment::Component>().atoms.swap(atoms);
    return out;
}

Version::CheckingResult Version::compare(const Version& a, const Version& b) {
    // Only the first version's own texts decide whether its build is worth comparing.
    if (a.buildNumber && b.buildNumber && a.buildNumber != a.versionNumber)
        return compareTexts(*a.buildNumber, *b.buildNumber);
    if (a.versionNumber && b.versionNumber)
        return compareTexts(*a.versionNumber, *b.versionNumber);
    // Reached when a version text is missing on either side and the builds were not usable, even
    // if both builds exist but the first equals its own version text.
    return CheckingResult::undetermined;
}

// Looks for atoms, not characters, so a text of blanks or punctuation alone, such as "..", counts
// as empty.
bool Version::isEmpty() const {
    auto hasAtom = [](const std::optional<std::string>& t) {
        if (!t)
            return false;
        for (const Segment& s : components(*t))
            if (const auto* atoms = atomsOf(s); atoms && !atoms->empty())
                return true;
        return false;
    };
    return !hasAtom(versionNumber) && !hasAtom(buildNumber);
}

std::string Version::debugDescription() const {
    return "Version: " + versionNumber.value_or("None") +
           ", Build: " + buildNumber.value_or("None");
}

bool operator==(const Version& a, const Version& b) {
    return Version::compare(a, b) == Result::equal;
}
bool operator<(const Version& a, const Version& b) {
    return Version::compare(a, b) == Result::older;
}
bool operator>(const Version& a, const Version& b) {
    return Version::compare(a, b) == Result::newer;
}
// An undetermined comparison is not older, so both >= and <= hold for it while ==, < and > do not.
bool operator>=(const Version& a, const Version& b) {
    return Version::compare(a, b) != Result::older;
}
bool operator<=(const Version& a, const Version& b) {
    return Version::compare(b, a) != Result::older;
}

std::weak_ordering versionOrder(const Version& a, const Version& b) {
    if (auto c = textOrder(a.versionNumber, b.versionNumber); c != 0)
        return c;
    return textOrder(a.buildNumber, b.buildNumber);
}

std::string OperatingSystemVersion::text() const {
    return std::to_string(majorVersion) + "." + std::to_string(minorVersion) + "." +
           std::to_string(patchVersion);
}

OperatingSystemVersion operatingSystemVersion(std::string_view text) {
    std::vector<std::int64_t> numbers;
    for (const Segment& s : components(text))
        if (const auto* atoms = atomsOf(s))
            for (const Atom& atom : *atoms)
                if (const auto* n = std::get_if<std::int64_t>(&atom.value))
                    numbers.push_back(*n);
    if (numbers.empty())
        throw OperatingSystemVersionError(std::string(text));
    numbers.resize(std::max<std::size_t>(numbers.size(), 3), 0);
    return {numbers[0], numbers[1], numbers[2]};
}

}  // namespace tovra::updates
