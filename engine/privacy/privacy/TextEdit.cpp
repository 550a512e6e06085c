/*
 * Removes single settings from JSON and INI files while leaving the rest of their content in
 * place. JSON goes through a small parser that keeps member order and the exact spelling of
 * numbers, has one member erased, and is encoded again; INI text is filtered line by line. The
 * probe functions run the same edit in memory and throw the result away, so they agree with what
 * the apply functions would find. Both apply paths end in writeKeepingMode, which replaces the
 * file in one step, and they skip the write when nothing matched.
 */
#include "engine/privacy/privacy/TextEdit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/JsonText.h"
#include "base/Utf8.h"

namespace tovra::privacy {
namespace {

// Upper bound handed to the reader, 256 MiB, because a settings file is held in memory as a whole.
constexpr std::size_t kMaxSettingsFile = 256u * 1024 * 1024;
constexpr std::size_t kMaxIniLine = 64u * 1024 * 1024;

// Recursive-descent JSON parser over a borrowed text, which has to stay alive while parsing runs;
// the resulting values own their strings. All methods share the position i_: each starts at the
// first character of its item and leaves i_ just behind it. A false return means that error_ is
// set and the partly filled value must not be used.
class OrderedParser {
  public:
    explicit OrderedParser(std::string_view t) : t_(t) {}

    base::Expected<OrderedValue, std::string> document() {
        OrderedValue v;
        if (!value(v, 0))
            return base::unexpected(error_);
        // Only blanks may follow the top-level value. Accepting more would mean dropping that
        // remainder when the file is written back.
        blanks();
        if (i_ != t_.size())
            return base::unexpected(std::string("trailing data"));
        return v;
    }

  private:
    bool fail(const std::string& what) {
        error_ = what + " at offset " + std::to_string(i_);
        return false;
    }
    void blanks() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    bool literal(std::string_view word) {
        if (t_.substr(i_, word.size()) != word)
            return fail("invalid literal");
        i_ += word.size();
        return true;
    }
    bool value(OrderedValue& v, int depth) {
        // The outermost value has depth 0, so 513 nested arrays still parse and the 514th fails.
        // The limit keeps hostile or broken input from exhausting the stack, here and in the
        // recursive encode and trimmed.
        if (depth > 512)
            return fail("nesting too deep");
        blanks();
        if (i_ >= t_.size())
            return fail("unexpected end of JSON input");
        const char c = t_[i_];
        if (c == '{')
            return object(v, depth);
        if (c == '[')
            return array(v, depth);
        if (c == '"') {
            v.kind = OrderedValue::Kind::string;
            return string(v.text);
        }
        if (c == 't') {
            v.kind = OrderedValue::Kind::boolean;
            v.boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            v.kind = OrderedValue::Kind::boolean;
            return literal("false");
        }
        if (c == 'n') {
            v.kind = OrderedValue::Kind::null;
            return literal("null");
        }
        // Everything else is tried as a number, so a stray character, such as the closing bracket
        // after a trailing comma in [1,], is reported from there as invalid.
        return number(v);
    }
    // Checks the JSON number grammar but converts nothing. The source text is stored, so 1.0, 1e5
    // or an integer too large for 64 bits is written back exactly as it was read.
    bool number(OrderedValue& v) {
        const std::size_t start = i_;
        auto digits = [&] {
            const std::size_t s = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9')
                ++i_;
            return i_ > s;
        };
        if (i_ < t_.size() && t_[i_] == '-')
            ++i_;
        // A leading zero stands alone. For 012 the number ends after the 0, and the caller then
        // rejects the 1 as an unexpected character.
        if (i_ < t_.size() && t_[i_] == '0')
            ++i_;
        else if (!digits())
            return fail("invalid character");
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            if (!digits())
                return fail("invalid number");
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-'))
                ++i_;
            if (!digits())
                return fail("invalid number");
        }
        v.kind = OrderedValue::Kind::number;
        v.text = std::string(t_.substr(start, i_ - start));
        return true;
    }
    // Encodes one code point in one to four bytes. U+00E9 takes the second branch and gives C3 A9;
    // U+1F600 takes the last and gives F0 9F 98 80. Surrogates have to be replaced before the
    // call, as string does.
    static void appendUtf8(std::string& out, unsigned cp) {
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
    // Reads four hex digits, most significant first, so 00e9 yields 0xE9. On a bad digit i_ has
    // already moved, which is why the surrogate code remembers its own position to return to.
    bool hex4(unsigned& out) {
        if (i_ + 4 > t_.size())
            return fail("invalid escape");
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = t_[i_++];
            out <<= 4;
            if (h >= '0' && h <= '9')
                out |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                out |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                out |= static_cast<unsigned>(h - 'A' + 10);
            else
                return fail("invalid escape");
        }
        return true;
    }
    // Decodes a string into plain UTF-8, starting on the opening quote and ending behind the
    // closing one. Bytes from 0x80 up are copied as they are, without a check that they form valid
    // UTF-8.
    bool string(std::string& out) {
        ++i_;  // opening quote
        out.clear();
        while (i_ < t_.size()) {
            const char c = t_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            // JSON requires control characters in strings to be escaped, so a raw line break or
            // tab ends the parse with an error.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("invalid character in string");
            if (c != '\\') {
                out += c;
                ++i_;
                continue;
            }
            ++i_;
            // A backslash as the very last character leaves the loop and is reported as an
            // unexpected end of input.
            if (i_ >= t_.size())
                break;
            const char e = t_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp))
                        return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && t_.substr(i_, 2) == "\\u") {
                        const std::size_t back = i_;
                        i_ += 2;
                        unsigned low = 0;
                        if (hex4(low) && low >= 0xDC00 && low < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            i_ = back;
                            cp = 0xFFFD;
                        }
                    } else if (cp >= 0xD800 && cp < 0xE000) {
                        cp = 0xFFFD;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return fail("invalid escape");
            }
        }
        return fail("unexpected end of JSON input");
    }
    bool array(OrderedValue& v, int depth) {
        v.kind = OrderedValue::Kind::array;
        ++i_;
        blanks();
        // The empty array is handled up front because the loop expects a value at every turn,
        // which is also what makes a trailing comma an error.
        if (i_ < t_.size() && t_[i_] == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            OrderedValue item;
            if (!value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            blanks();
            if (i_ >= t_.size())
                return fail("unexpected end of JSON input");
            if (t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (t_[i_] == ']') {
                ++i_;
                return true;
            }
            return fail("invalid character after array element");
        }
    }
    bool object(OrderedValue& v, int depth) {
        v.kind = OrderedValue::Kind::object;
        ++i_;
        blanks();
        if (i_ < t_.size() && t_[i_] == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            blanks();
            if (i_ >= t_.size() || t_[i_] != '"')
                return fail("invalid character looking for object key");
            // Members are appended in file order and not looked up by key, so a repeated key stays
            // as two members and both are written back.
            OrderedValue::kv member;
            if (!string(member.key))
                return false;
            blanks();
            if (i_ >= t_.size() || t_[i_] != ':')
                return fail("invalid character after object key");
            ++i_;
            if (!value(member.val, depth + 1))
                return false;
            v.object.push_back(std::move(member));
            blanks();
            if (i_ >= t_.size())
                return fail("unexpected end of JSON input");
            if (t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (t_[i_] == '}') {
                ++i_;
                return true;
            }
            return fail("invalid character after object member");
        }
    }

    std::string_view t_;
    std::size_t i_ = 0;
    std::string error_;
};

// Writes a value as compact JSON, so indentation and line breaks of the source are not kept.
// Strings were unescaped by the parser and are escaped again here; numbers go out as their stored
// text.
void encode(std::string& out, const OrderedValue& v) {
    using K = OrderedValue::Kind;
    switch (v.kind) {
        case K::null:
            out += "null";
            break;
        case K::boolean:
            out += v.boolean ? "true" : "false";
            break;
        case K::number:
            out += v.text;
            break;
        case K::string:
            base::appendJsonString(out, v.text, base::JsonEscaping::htmlSafe);
            break;
        case K::array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i)
                    out += ',';
                encode(out, v.items[i]);
            }
            out += ']';
            break;
        case K::object:
            out += '{';
            for (std::size_t i = 0; i < v.object.size(); ++i) {
                if (i)
                    out += ',';
                base::appendJsonString(out, v.object[i].key, base::JsonEscaping::htmlSafe);
                out += ':';
                encode(out, v.object[i].val);
            }
            out += '}';
            break;
    }
}

std::string_view trimBlank(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads a settings file whole, up to kMaxSettingsFile, and returns the reason as text when it
// cannot.
base::Expected<std::string, std::string> readSettings(const std::string& path) {
    // Settings files may be reached through a link (dotfile managers keep them elsewhere).
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
        return base::unexpected(path + ": " + std::strerror(errno));
    auto text = base::readRegularFile(real, kMaxSettingsFile);
    if (!text)
        return base::unexpected(text.error().message());
    return std::move(*text);
}

}  // namespace

base::Expected<OrderedValue, std::string> parseOrdered(std::string_view text) {
    return OrderedParser(text).document();
}

base::Expected<OrderedValue, std::string> readJSON(const std::string& path) {
    auto text = readSettings(path);
    if (!text)
        return base::unexpected(text.error());
    return parseOrdered(*text);
}

// Splits an address into member names after stripping slashes at both ends: /a/b/ gives a and b. A
// double slash inside gives an empty name, and an empty address gives a single empty name, so the
// result always has at least one entry.
std::vector<std::string> jsonPath(std::string_view address) {
    while (!address.empty() && address.front() == '/')
        address.remove_prefix(1);
    while (!address.empty() && address.back() == '/')
        address.remove_suffix(1);
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const auto slash = address.find('/', start);
        // On the last name slash is npos, and the oversized length is cut by substr to the end of
        // the address.
        names.emplace_back(address.substr(start, slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return names;
}

// Follows the names from object to object and erases the member that the last one points at.
// Arrays cannot be entered, so a path leading through one returns false. A false return leaves the
// value unchanged.
bool removeAt(OrderedValue& value, const std::vector<std::string>& names) {
    OrderedValue* v = &value;
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (v->kind != OrderedValue::Kind::object)
            return false;
        auto it = std::find_if(v->object.begin(), v->object.end(),
                               [&](const OrderedValue::kv& m) { return m.key == names[n]; });
        if (it == v->object.end())
            return false;
        if (n + 1 == names.size()) {
            // Erasing shifts the members behind it and invalidates the iterator, so the function
            // returns at once.
            v->object.erase(it);
            return true;
        }
        v = &it->val;
    }
    return false;
}

// Drops members that have both an empty key and a null value, at every level: {"":null,"a":1}
// becomes {"a":1}. An empty key with another value stays, and so do null items in arrays, where
// removal would shift the positions.
OrderedValue trimmed(OrderedValue value) {
    if (value.kind == OrderedValue::Kind::object) {
        std::vector<OrderedValue::kv> kept;
        for (auto& m : value.object) {
            if (m.key.empty() && m.val.kind == OrderedValue::Kind::null)
                continue;
            kept.push_back({std::move(m.key), trimmed(std::move(m.val))});
        }
        value.object = std::move(kept);
    } else if (value.kind == OrderedValue::Kind::array) {
        for (auto& item : value.items)
            item = trimmed(std::move(item));
    }
    return value;
}

std::string encodeOrdered(const OrderedValue& value) {
    std::string out;
    encode(out, value);
    return out;
}

// Performs the removal on its own parsed copy and reports whether something was erased. A file
// that cannot be read or parsed counts as no match.
bool probeJSON(const std::string& path, const std::string& address) {
    auto doc = readJSON(path);
    return doc && removeAt(*doc, jsonPath(address));
}

// Returns true after rewriting the file, false when the address was not present, in which case the
// file is not touched, and an error when reading, parsing or writing failed.
base::Expected<bool, std::string> applyJSON(const std::string& path, const std::string& address) {
    auto doc = readJSON(path);
    if (!doc)
        return base::unexpected(doc.error());
    if (!removeAt(*doc, jsonPath(address)))
        return false;
    if (auto err = writeKeepingMode(path, encodeOrdered(trimmed(std::move(*doc)))); !err.empty())
        return base::unexpected(err);
    return true;
}

// Copies the text without the matching lines. An empty parameter drops the whole section including
// its header; otherwise just that key's lines go. Section names have to match exactly, while keys
// are compared without regard to ASCII case. For section A and key x, the text [A], X=1, y=2, [B],
// x=3 loses only X=1.
IniResult iniEdit(std::string_view content, const std::string& section,
                  const std::string& parameter) {
    IniResult r;
    // Stays empty until the first header, so an empty section name addresses the lines above it.
    std::string current;
    const std::string wanted = base::asciiLower(parameter);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t nl = content.find('\n', start);
        const bool lastLine = nl == std::string_view::npos;
        if (lastLine)
            nl = content.size();
        if (nl - start > kMaxIniLine) {
            // Never write the file back without the rest of it.
            r.complete = false;
            return r;
        }
        std::string_view line = content.substr(start, nl - start);
        // For a last line without a line break this moves start past the end, which finishes the
        // loop.
        start = nl + 1;
        // The carriage return is cut here and not put back, so an edited CRLF file comes out with
        // plain line feeds.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view t = trimBlank(line);
        // The header changes the current section before the drop test runs. That removes the
        // header along with its section, and it ends the dropping as soon as another section
        // starts. A section occurring twice is matched both times.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
            current = std::string(t.substr(1, t.size() - 2));
        bool drop = false;
        if (current == section) {
            if (parameter.empty()) {
                drop = true;
            } else if (const auto eq = t.find('='); eq != std::string_view::npos) {
                // The key is the trimmed text before the first equals sign, so blanks around it do
                // not matter. A commented line such as ;x=1 has the key ;x and is kept.
                drop = base::asciiLower(std::string(trimBlank(t.substr(0, eq)))) == wanted;
            }
        }
        if (drop) {
            r.found = true;
            continue;
        }
        // The untrimmed line is copied, which preserves indentation. Every kept line gets a line
        // feed, including a last one that had none.
        r.content.append(line);
        r.content += '\n';
    }
    return r;
}

bool probeINI(const std::string& path, const std::string& section, const std::string& parameter) {
    auto text = readSettings(path);
    if (!text)
        return false;
    const auto r = iniEdit(*text, section, parameter);
    // An incomplete result is turned down because applyINI would refuse to write it.
    return r.complete && r.found;
}

base::Expected<bool, std::string> applyINI(const std::string& path, const std::string& section,
                                           const std::string& parameter) {
    auto text = readSettings(path);
    if (!text)
        return base::unexpected(text.error());
    const auto r = iniEdit(*text, section, parameter);
    // This test comes before found: when the edit stopped early, r.content holds only the part
    // ahead of the long line, and writing it would lose the rest.
    if (!r.complete)
        return base::unexpected(path + ": a line is longer than 64 MiB; left as it is");
    if (!r.found)
        return false;
    if (auto err = writeKeepingMode(path, r.content); !err.empty())
        return base::unexpected(err);
    return true;
}

// Replaces the content of an existing file and returns an empty string on success, otherwise the
// reason. The path has to exist already, since realpath fails on a missing file.
std::string writeKeepingMode(const std::string& path, std::string_view content) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
        return path + ": " + std::strerror(errno);
    struct stat st {};
    // The resolved path should no longer be a link, so lstat looks at the entry itself; a link put
    // there in the meantime fails the regular-file test below.
    if (::lstat(real, &st) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return path + ": not a regular file";
    // The replacement is a new file owned by the current user, so writing over someone else's file
    // would silently change its owner.
    if (st.st_uid != ::getuid())
        return path + ": the file belongs to another user";
    // Written beside the real file and renamed over it: a link to it stays a link, and a stop
    // halfway leaves the old content.
    if (auto r = base::writeFileAtomically(real, content, st.st_mode & 0777); !r)
        return r.error().message();
    return "";
}

}  // namespace tovra::privacy
