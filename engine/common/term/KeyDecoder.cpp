/*
 * Splits a stream of terminal bytes into keys, whatever the sizes of the pieces it arrives in. New
 * bytes join a buffer that is decoded from the front: escape sequences first, then control bytes,
 * then UTF-8 characters. Decoding stops at a piece that could still grow, and that tail stays in
 * the buffer for the next call, unless the caller marks the input as final.
 */
#include "engine/common/term/KeyDecoder.h"

namespace tovra::term {
namespace {

// Bytes a UTF-8 character with this lead byte has, 0 for a byte that cannot lead one.
std::size_t utf8Length(unsigned char lead) {
    // The high bits of the lead byte give the length: 0xC3 masked with 0xE0 is 0xC0, so 2 bytes,
    // and 0xE2 masked with 0xF0 is 0xE0, so 3. A continuation byte such as 0x80 matches no case.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// For the letter endings the parameters are ignored, so "1;5A" is up just like "A". For '~' they
// must match exactly: "3" is delete, while "3;5" is unknown.
Key csiKey(std::string_view params, char final) {
    switch (final) {
        case 'A':
            return {KeyKind::up, ""};
        case 'B':
            return {KeyKind::down, ""};
        case 'C':
            return {KeyKind::right, ""};
        case 'D':
            return {KeyKind::left, ""};
        case 'H':
            return {KeyKind::home, ""};
        case 'F':
            return {KeyKind::end, ""};
        case '~':
            if (params == "1" || params == "7")
                return {KeyKind::home, ""};
            if (params == "4" || params == "8")
                return {KeyKind::end, ""};
            if (params == "3")
                return {KeyKind::del, ""};
            if (params == "5")
                return {KeyKind::pageUp, ""};
            if (params == "6")
                return {KeyKind::pageDown, ""};
            break;
        default:
            break;
    }
    return {KeyKind::unknown, ""};
}

}  // namespace

std::string keyName(const Key& key) {
    switch (key.kind) {
        case KeyKind::rune:
            return key.text;
        case KeyKind::enter:
            return "enter";
        case KeyKind::tab:
            return "tab";
        case KeyKind::backspace:
            return "backspace";
        case KeyKind::escape:
            return "esc";
        case KeyKind::up:
            return "up";
        case KeyKind::down:
            return "down";
        case KeyKind::left:
            return "left";
        case KeyKind::right:
            return "right";
        case KeyKind::home:
            return "home";
        case KeyKind::end:
            return "end";
        case KeyKind::pageUp:
            return "pgup";
        case KeyKind::pageDown:
            return "pgdown";
        case KeyKind::del:
            return "delete";
        case KeyKind::ctrl:
            return "ctrl+" + key.text;
        case KeyKind::unknown:
            break;
    }
    return "";
}

std::vector<Key> KeyDecoder::feed(std::string_view bytes, bool final) {
    buffer_.append(bytes);
    std::vector<Key> keys;
    // Everything before i has been turned into keys; a break leaves i at the start of the
    // unfinished piece.
    std::size_t i = 0;
    const std::string& b = buffer_;
    while (i < b.size()) {
        unsigned char c = static_cast<unsigned char>(b[i]);
        if (c == 0x1b) {
            if (i + 1 >= b.size()) {
                if (!final)
                    break;  // maybe the start of a sequence: wait for its rest
                keys.push_back({KeyKind::escape, ""});
                ++i;
                continue;
            }
            char kind = b[i + 1];
            if (kind == '[' || kind == 'O') {
                std::size_t j = i + 2;
                // Skips the parameters up to the byte that ends the sequence. ESC [ 5 ~ stops at j
                // = 3 with parameters "5", which is page up, and decoding goes on at index 4.
                while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7e))
                    ++j;
                if (j >= b.size()) {
                    if (!final)
                        break;
                    // Only the ESC is consumed here, so what follows is decoded as ordinary keys:
                    // a final ESC [ gives escape and then "[".
                    keys.push_back({KeyKind::escape, ""});
                    i += 1;
                    continue;
                }
                keys.push_back(csiKey(std::string_view(b).substr(i + 2, j - i - 2), b[j]));
                i = j + 1;
                continue;
            }
            // ESC followed by another key: Escape, then that key.
            keys.push_back({KeyKind::escape, ""});
            ++i;
            continue;
        }
        // These bytes are tested before the general control range, so Ctrl-M and Ctrl-J arrive as
        // enter, Ctrl-I as tab and Ctrl-H as backspace.
        if (c == '\r' || c == '\n') {
            keys.push_back({KeyKind::enter, ""});
        } else if (c == '\t') {
            keys.push_back({KeyKind::tab, ""});
        } else if (c == 0x7f || c == 0x08) {
            keys.push_back({KeyKind::backspace, ""});
        } else if (c < 0x20) {
            // Byte 3 gives 'a' + 3 - 1, which is 'c', so the name becomes "ctrl+c".
            keys.push_back({KeyKind::ctrl, std::string(1, static_cast<char>('a' + c - 1))});
        } else {
            std::size_t n = utf8Length(c);
            if (n == 0) {
                keys.push_back({KeyKind::unknown, ""});
                ++i;
                continue;
            }
            if (i + n > b.size()) {
                if (!final)
                    break;  // the rest of the character is still on its way
                // A cut-off character at the final call becomes one unknown key, however many of
                // its bytes came.
                keys.push_back({KeyKind::unknown, ""});
                i = b.size();
                continue;
            }
            bool valid = true;
            for (std::size_t k = 1; k < n; ++k) {
                if ((static_cast<unsigned char>(b[i + k]) & 0xC0) != 0x80)
                    valid = false;
            }
            if (!valid) {
                // Only the lead byte is dropped, so a good byte after it survives: 0xC3 0x41 gives
                // unknown and then "A".
                keys.push_back({KeyKind::unknown, ""});
                ++i;
                continue;
            }
            keys.push_back({KeyKind::rune, b.substr(i, n)});
            i += n;
            continue;
        }
        ++i;
    }
    buffer_.erase(0, i);
    return keys;
}

}  // namespace tovra::term
