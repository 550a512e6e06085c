/*
 * Holds text helpers that keep no state between calls apart from ICU objects, which are built once
 * per thread and so need no lock. For similarity(), score() cuts each text into graphemes with
 * their comparison forms and costs, and a three-row edit distance then runs over the two lists.
 * The two comparisons return -1, 0 or 1, and localizedStandardCompare() falls back on
 * numericCompare() when ICU gives no collator.
 */
#include "engine/store/core/Strings.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace tovra::store {
namespace {

// One grapheme with the forms similarity() compares, computed once so that its inner loop only
// compares strings. The cost is the price of inserting or deleting it.
struct Scored {
    icu::UnicodeString character, lowercased, folded;
    double cost = 1.0;
};

// Returns null when ICU cannot build the rules; score() then leaves the accents in place. The
// thread keeps ownership of the object.
icu::Transliterator* diacriticFolder() {
    // A transliterator is not safe to share between threads: one each.
    thread_local std::unique_ptr<icu::Transliterator> folder = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            "NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    return folder.get();
}

// Spaces, punctuation and symbols count as light: score() gives them a quarter of a letter's cost.
bool isLight(UChar32 c) {
    if (u_isUWhiteSpace(c) || u_ispunct(c))
        return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL ||
           type == U_OTHER_SYMBOL;
}

// Adds the costs to `total` without resetting it, so the caller starts it at zero. The list is
// empty for empty text and also when no break iterator can be made.
std::vector<Scored> score(std::string_view text, double& total) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Composing first makes "e" plus a combining acute equal to the single character "é", so the
    // two spellings of one accent cost nothing.
    if (U_SUCCESS(status))
        s = nfc->normalize(s, status);
    std::vector<Scored> out;
    // A break iterator keeps a reference to its text: a fresh copy for each text.
    thread_local std::unique_ptr<icu::BreakIterator> prototype(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!prototype)
        return out;
    std::unique_ptr<icu::BreakIterator> graphemes(prototype->clone());
    graphemes->setText(s);
    int32_t start = graphemes->first();
    // Each boundary ends one grapheme, so an emoji made of several code units is compared as one
    // character.
    for (int32_t end = graphemes->next(); end != icu::BreakIterator::DONE;
         start = end, end = graphemes->next()) {
        Scored c;
        c.character = icu::UnicodeString(s, start, end - start);
        c.lowercased = c.character;
        c.lowercased.toLower(icu::Locale::getRoot());
        bool ascii = true;
        for (int32_t i = 0; i < c.character.length(); ++i)
            ascii = ascii && c.character.charAt(i) < 0x80;
        c.folded = c.character;
        // ASCII characters have no accent to strip, so they skip the slow transliterator.
        if (!ascii)
            if (icu::Transliterator* folder = diacriticFolder())
                folder->transliterate(c.folded);
        // The first code point decides the weight for the whole grapheme.
        c.cost = isLight(c.character.char32At(0)) ? 0.25 : 1.0;
        total += c.cost;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// The score is 1 minus the edit distance divided by the larger total cost. "Tool" against "tool"
// has distance 0.2 and cost 4, which gives 0.95.
double similarity(std::string_view a, std::string_view b) {
    double costS = 0, costT = 0;
    const std::vector<Scored> s = score(a, costS), t = score(b, costT);
    const std::size_t m = s.size(), n = t.size();
    if (m == 0 && n == 0)
        return 1;
    if (m == 0 || n == 0)
        return 0;
    // Three rows: two back for the swap of neighbours.
    std::vector<double> back2(n + 1), back1(n + 1), row(n + 1);
    // back1 starts as the row for an empty prefix of `a`; back2 is not read before i reaches 2.
    for (std::size_t j = 0; j <= n; ++j)
        back1[j] = static_cast<double>(j);
    for (std::size_t i = 1; i <= m; ++i) {
        row[0] = static_cast<double>(i);
        const Scored& x = s[i - 1];
        for (std::size_t j = 1; j <= n; ++j) {
            const Scored& y = t[j - 1];
            if (x.character == y.character) {
                row[j] = back1[j - 1];
                continue;
            }
            // The accent test comes first: "é" against "e" costs 0.1 and "T" against "t" 0.2. "É"
            // against "e" matches neither form, since each removes one difference only, and costs
            // 1.
            const double substitution = x.folded == y.folded           ? 0.1
                                        : x.lowercased == y.lowercased ? 0.2
                                                                       : 1.0;
            double d =
                std::min({back1[j - 1] + substitution, row[j - 1] + y.cost, back1[j] + x.cost});
            // Two swapped neighbours cost 0.4 in place of two edits: "Tolo" against "Tool" scores
            // 1 - 0.4 / 4 = 0.9.
            if (i >= 2 && j >= 2 && x.character == t[j - 2].character &&
                s[i - 2].character == y.character)
                d = std::min(d, back2[j - 2] + 0.4);
            row[j] = d;
        }
        // After both swaps back1 holds the row just filled and `row` is a spare to overwrite,
        // which is why the result is read from back1[n].
        std::swap(back2, back1);
        std::swap(back1, row);
    }
    const double c = std::max(costS, costT);
    if (c == 0)
        return 1;
    // The clamp matters for light characters: "-" against "+" has distance 1 but cost 0.25, which
    // would give -3.
    return std::max(0.0, 1 - back1[n] / c);
}

// Digit runs are compared as text, never converted, so their length cannot overflow a number. A
// result of 0 does not mean identical strings: "a07" and "a7" compare equal.
int numericCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            std::size_t zi = i, zj = j;
            // Leading zeros go, but the last digit stays, so "000" becomes "0" and not an empty
            // run.
            while (zi + 1 < ei && a[zi] == '0')
                ++zi;
            while (zj + 1 < ej && b[zj] == '0')
                ++zj;
            const std::string_view x = a.substr(zi, ei - zi), y = b.substr(zj, ej - zj);
            // Without leading zeros the longer run is the larger number: "2" comes before "10" by
            // length alone.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y))
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Plain char may be signed; as unsigned bytes, non-ASCII UTF-8 sorts after ASCII and in
        // code point order.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up with no difference found, so the one with characters left sorts later.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    // The collator is built at a thread's first call, so a default locale changed afterwards has
    // no effect on that thread.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C locale reads as en_US_POSIX, whose collation is plain code order: under it
        // the language-neutral rules serve instead.
        const icu::Locale& def = icu::Locale::getDefault();
        const icu::Locale& locale =
            std::string_view(def.getVariant()) == "POSIX" ? icu::Locale::getRoot() : def;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status))
            return std::unique_ptr<icu::Collator>();
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        c->setStrength(icu::Collator::SECONDARY);  // letter case does not matter
        return c;
    }();
    if (!collator)
        return numericCompare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace tovra::store
