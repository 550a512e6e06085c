// A strict JSON reader (RFC 8259) for one object per line. It was written for speed: a
// general-purpose parser spends most of an event line's time building tokens it then throws
// away, and the app has to keep up with engines that print hundreds of thousands of lines a
// second. Everything is validated, also inside values that are only skipped.

#include "app/kit/engine/FlatJson.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tovra::kit {
namespace {

constexpr int maxDepth = 256;

// Bytes that end the fast path of a string: the quote, the backslash and control characters.
struct StringStops {
    bool stop[256] = {};
    constexpr StringStops() {
        for (int c = 0; c < 0x20; ++c)
            stop[c] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StringStops kStops;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

class FlatReader {
  public:
    FlatReader(FlatObject& o, std::string_view text)
        : o_(o), p_(text.data()), end_(text.data() + text.size()) {}

    bool readDocument() {
        skipWs();
        if (p_ == end_ || *p_ != '{')
            return false;
        ++p_;
        if (!readMembers(/*depth=*/1, nullptr))
            return false;
        skipWs();
        return p_ == end_;
    }

  private:
    void skipWs() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    bool expect(char c) {
        skipWs();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    // After '{'. depth 1 collects into the top list, depth 2 (holder set) into the nested
    // list; deeper objects are validated only.
    bool readMembers(int depth, FlatValue* holder) {
        skipWs();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            skipWs();
            if (p_ == end_ || *p_ != '"')
                return false;
            ++p_;
            FlatValue* slot = nullptr;
            if (depth == 1) {
                if (!readKey(o_.add(o_.top_, o_.topCount_)))
                    return false;
                slot = &o_.top_[o_.topCount_ - 1].value;
            } else if (holder) {
                if (!readKey(o_.add(o_.nested_, o_.nestedCount_)))
                    return false;
                slot = &o_.nested_[o_.nestedCount_ - 1].value;
                holder->nestedEnd = static_cast<std::uint32_t>(o_.nestedCount_);
            } else if (!readString(nullptr)) {
                return false;
            }
            if (!expect(':'))
                return false;
            if (!readValue(depth, slot))
                return false;
            skipWs();
            if (p_ == end_)
                return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            return false;
        }
    }

    bool readElements(int depth) {
        skipWs();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!readValue(depth, nullptr))
                return false;
            skipWs();
            if (p_ == end_)
                return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            return false;
        }
    }

    // A value inside a container at `depth`; stored in `slot` when there is one.
    bool readValue(int depth, FlatValue* slot) {
        skipWs();
        if (p_ == end_)
            return false;
        using K = FlatValue::Kind;
        switch (*p_) {
            case '"':
                ++p_;
                if (slot)
                    slot->kind = K::string;
                return readString(slot ? &slot->string : nullptr);
            case '{': {
                ++p_;
                if (depth + 1 > maxDepth)
                    return false;
                FlatValue* holder = nullptr;
                if (slot && depth == 1) {
                    slot->kind = K::object;
                    slot->nestedBegin = slot->nestedEnd =
                        static_cast<std::uint32_t>(o_.nestedCount_);
                    holder = slot;
                } else if (slot) {
                    slot->kind = K::other;
                }
                // The holder may move when the top list grows, but nested members never add to it.
                return readMembers(depth + 1, holder);
            }
            case '[':
                ++p_;
                if (depth + 1 > maxDepth)
                    return false;
                if (slot)
                    slot->kind = K::other;
                return readElements(depth + 1);
            case 't':
                return literal("true", slot, K::boolean, true);
            case 'f':
                return literal("false", slot, K::boolean, false);
            case 'n':
                return literal("null", slot, K::null, false);
            default:
                return readNumber(slot);
        }
    }

    bool literal(const char* word, FlatValue* slot, FlatValue::Kind kind, bool value) {
        const std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        if (slot) {
            slot->kind = kind;
            slot->boolean = value;
        }
        return true;
    }

    bool readNumber(FlatValue* slot) {
        const char* start = p_;
        bool integral = true;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_)
            return false;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                return false;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                return false;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (!slot)
            return true;
        using K = FlatValue::Kind;
        if (integral) {
            auto r = std::from_chars(start, p_, slot->integer);
            if (r.ec == std::errc() && r.ptr == p_) {
                slot->kind = K::integer;
                return true;
            }
            if (*start != '-') {
                r = std::from_chars(start, p_, slot->unsignedInteger);
                if (r.ec == std::errc() && r.ptr == p_) {
                    slot->kind = K::unsignedInteger;
                    return true;
                }
            }
        }
        // Fractions, exponents and integers beyond 64 bits.
        auto r = std::from_chars(start, p_, slot->real);
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars says the same for numbers too large and too small and gives no value;
            // strtod gives the infinity of the one and the zero of the other. The "C" locale
            // keeps '.' the decimal point whatever the app's locale is.
            static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
            slot->real = ::strtod_l(std::string(start, p_).c_str(), nullptr, c);
        } else if (r.ec != std::errc() || r.ptr != p_) {
            return false;
        }
        slot->kind = K::real;
        return true;
    }

    // After the opening quote. Appends the unescaped text to `out` (replacing what it held) or
    // only validates when `out` is null. The input is known to be valid UTF-8.
    bool readString(std::string* out) {
        if (out)
            out->clear();
        for (;;) {
            const char* run = p_;
            skipPlainText();
            while (p_ != end_ && !kStops.stop[static_cast<unsigned char>(*p_)])
                ++p_;
            if (out)
                out->append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_)
                return false;
            const char c = *p_++;
            if (c == '"')
                return true;
            if (c != '\\')
                return false;  // a raw control character
            if (p_ == end_)
                return false;
            const char e = *p_++;
            char plain = 0;
            switch (e) {
                case '"':
                    plain = '"';
                    break;
                case '\\':
                    plain = '\\';
                    break;
                case '/':
                    plain = '/';
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    std::uint32_t cp;
                    if (!readHex4(cp))
                        return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return false;  // a lone low surrogate
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                            return false;
                        p_ += 2;
                        if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out)
                        appendUtf8(*out, cp);
                    continue;
                }
                default:
                    return false;
            }
            if (out)
                *out += plain;
        }
    }

    // After the opening quote of a key. Keys are plain words: they are read in place, and only
    // one with escapes is copied out.
    bool readKey(FlatMember& m) {
        const char* start = p_;
        skipPlainText();
        while (p_ != end_ && !kStops.stop[static_cast<unsigned char>(*p_)])
            ++p_;
        if (p_ != end_ && *p_ == '"') {
            m.key = std::string_view(start, static_cast<std::size_t>(p_ - start));
            m.keyInText = false;
            ++p_;
            return true;
        }
        p_ = start;
        if (!readString(&m.keyText))
            return false;
        m.key = m.keyText;
        m.keyInText = true;
        return true;
    }

    // Strings are mostly plain text: step over it sixteen (or eight) bytes at a time, up to the
    // quote, backslash or control character that ends it (or the word that holds one).
    void skipPlainText() {
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                      space = _mm_set1_epi8(0x20);
        while (end_ - p_ >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            // Unsigned: a byte is at least a space exactly when it is the larger of the two.
            const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(bytes, space), bytes);
            const __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                _mm_andnot_si128(printable, _mm_set1_epi8(-1)));
            if (const int mask = _mm_movemask_epi8(stops)) {
                p_ += __builtin_ctz(static_cast<unsigned>(mask));
                return;
            }
            p_ += 16;
        }
#endif
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        const auto hasZeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        while (end_ - p_ >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p_, 8);
            // Bytes below 0x20 borrow from their high bit; those of 0x80 and up are never flagged.
            const std::uint64_t stops = hasZeroByte(w ^ (ones * '"')) |
                                        hasZeroByte(w ^ (ones * '\\')) |
                                        ((w - ones * 0x20) & ~w & highs);
            if (stops)
                return;
            p_ += 8;
        }
    }

    bool readHex4(std::uint32_t& cp) {
        if (end_ - p_ < 4)
            return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hexValue(p_[i]);
            if (h < 0)
                return false;
            cp = (cp << 4) | static_cast<std::uint32_t>(h);
        }
        p_ += 4;
        return true;
    }

    FlatObject& o_;
    const char* p_;
    const char* end_;
};

FlatMember& FlatObject::add(std::vector<FlatMember>& list, std::size_t& count) {
    if (count == list.size()) {
        const FlatMember* before = list.data();
        list.emplace_back();
        // A copied-out key may live in its member's own small buffer, which just moved.
        if (list.data() != before) {
            for (std::size_t i = 0; i < count; ++i) {
                if (list[i].keyInText)
                    list[i].key = list[i].keyText;
            }
        }
    }
    FlatMember& m = list[count++];
    m.value.kind = FlatValue::Kind::null;
    return m;
}

bool FlatObject::parse(std::string_view text) {
    topCount_ = nestedCount_ = 0;
    FlatReader reader(*this, text);
    return reader.readDocument();
}

const FlatValue* FlatObject::find(std::string_view key) const {
    for (std::size_t i = topCount_; i-- > 0;) {
        if (top_[i].key == key)
            return &top_[i].value;
    }
    return nullptr;
}

bool asInt64(const FlatValue& v, std::int64_t& out) {
    switch (v.kind) {
        case FlatValue::Kind::integer:
            out = v.integer;
            return true;
        case FlatValue::Kind::unsignedInteger:
            if (v.unsignedInteger >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return false;
            out = static_cast<std::int64_t>(v.unsignedInteger);
            return true;
        case FlatValue::Kind::real:
            // 2^63 itself is out of range; -2^63 is in.
            if (!std::isfinite(v.real) || v.real != std::trunc(v.real) ||
                v.real < -9223372036854775808.0 || v.real >= 9223372036854775808.0)
                return false;
            out = static_cast<std::int64_t>(v.real);
            return true;
        default:
            return false;
    }
}

}  // namespace tovra::kit
