/*
 * Packs key names into integers and back, puts statuses into words, and turns a key's bytes into a
 * number by its type. Integers and fixed-point values are read high byte first, floats low byte
 * first.
 */
#include "engine/sensors/smc/SmcTypes.h"

#include <bit>
#include <cstring>
#include <map>

namespace tovra::sensors {

// Expects four characters: longer text loses its first ones, shorter text leaves zero bytes in
// front, so "A" gives 0x00000041.
std::uint32_t fourCC(std::string_view text) {
    std::uint32_t code = 0;
    for (unsigned char c : text)
        code = (code << 8) | c;
    return code;
}

// Gives four characters, but a byte from 0x80 up takes two in UTF-8 (0xA9 becomes C2 A9), so the
// string can be longer than four bytes.
std::string fourCCText(std::uint32_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned byte = (code >> shift) & 0xff;
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {  // the code point U+0080..U+00FF, as UTF-8
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return out;
}

std::string smcStatusText(SmcStatus status) {
    static const std::map<SmcStatus, std::string> texts = {
        {kSmcSuccess, "(os/kern) successful"},
        {kSmcError, "(iokit/common) general error"},
        {kSmcBadArgument, "(iokit/common) invalid argument"},
        {kSmcNotFound, "(iokit/common) data was not found"},
        {kSmcNotPermitted, "(iokit/common) not permitted"},
    };
    auto it = texts.find(status);
    return it != texts.end() ? it->second : "unknown error";
}

std::optional<FanMode> fanModeFromRaw(long long raw) {
    switch (raw) {
        case 0:
            return FanMode::automatic;
        case 1:
            return FanMode::forced;
        case 3:
            return FanMode::auto3;
        default:
            return std::nullopt;
    }
}

std::optional<double> decodeSmcValue(std::string_view type, std::span<const std::uint8_t> b) {
    auto u16 = [&] { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); };
    // Holds for every type, even one-byte "ui8 ", so short values must come in a padded buffer.
    // u16 may be called only after this check.
    if (b.size() < 4)
        return std::nullopt;
    if (type == "ui8 ")
        return b[0];
    if (type == "ui16")
        return u16();
    if (type == "ui32")
        return (static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    if (type == "flt ") {
        float f;
        std::uint32_t raw =
            b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }
    // Two fraction bits, dropped by the integer division: 1F 43 is 31 * 64 + 67 / 4 = 1984 + 16 =
    // 2000.
    if (type == "fpe2")
        return b[0] * 64 + b[1] / 4;
    // sp types are signed fixed-point: the digit after "sp" is the count of integer bits,
    // the last the count of fraction bits. Read unsigned, -1 °C would show as about 255 °C.
    static const std::map<std::string_view, int> fractionBits = {
        {"sp1e", 14}, {"sp3c", 12}, {"sp4b", 11}, {"sp5a", 10}, {"sp69", 9}, {"sp78", 8},
        {"sp87", 7},  {"sp96", 6},  {"spa5", 5},  {"spb4", 4},  {"spf0", 0}};
    // The cast to int16_t brings the sign back before scaling: FF 00 is -256, and -256 / 256 = -1.
    // 28 80 is 10368 / 256 = 40.5.
    if (auto it = fractionBits.find(type); it != fractionBits.end())
        return static_cast<std::int16_t>(u16()) / static_cast<double>(1 << it->second);
    return std::nullopt;
}

}  // namespace tovra::sensors
