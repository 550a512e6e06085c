/*
 * Reads and writes controller keys through a backend and turns raw bytes into numbers, text and
 * fan settings. Reads meet in read(), which looks up a key's size and type, caches them under a
 * lock and then fetches the bytes. The getters decode that result, and writes end in writeValue().
 * Fan control builds on both: it reads the current value first so that the write carries the size,
 * type or mask bits the controller already uses. Failures come back as a status or an absent
 * value, or go out as a diagnostic line.
 */
#include "engine/sensors/smc/Smc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovra::sensors {
namespace {

// A key is packed into a 32-bit code, so it needs exactly four ASCII characters; read() and
// writeValue() refuse others before calling the backend.
bool validKey(std::string_view key) {
    return key.size() == 4 && std::all_of(key.begin(), key.end(), [](char c) {
               // Plain char may be signed. Without the cast a byte such as 0xe9 could be negative
               // and pass the comparison.
               return static_cast<unsigned char>(c) < 0x80;
           });
}

// Strips spaces, tabs, vertical tabs and form feeds from both ends but leaves line breaks. A text
// of blanks alone becomes empty, because the second loop stops at b.
std::string trimBlanks(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

}  // namespace

Smc::Smc(std::unique_ptr<SmcBackend> backend, Diagnostic diagnostic)
    : backend_(std::move(backend)), diagnostic_(std::move(diagnostic)) {
    // A controller that cannot be opened at all is worth saying (a broken TOVRA_SIM_SMC file).
    if (std::string error = backend_->openError(); !error.empty()) {
        // Without a diagnostic the error goes straight to standard error, not through print(),
        // which would stay silent unless TOVRA_DEBUG is 1.
        if (diagnostic_)
            diagnostic_(error);
        else
            std::fprintf(stderr, "%s\n", error.c_str());
    }
}

Smc::~Smc() {
    std::lock_guard lock(keyInfoLock_);
    keyInfoCache_.clear();
}

Smc& Smc::shared() {
    // Built on the first call; the language guarantees that concurrent first calls still create
    // one instance.
    static Smc instance(openSmcBackend());
    return instance;
}

// Key-level read failures mean nothing to a person, who is told "No sensors could be read"
// anyway; they show only when asked for with TOVRA_DEBUG=1.
void Smc::print(const std::string& line) const {
    if (diagnostic_) {
        diagnostic_(line);
    } else if (const char* debug = std::getenv("TOVRA_DEBUG"); debug && std::string(debug) == "1") {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Drops the cached sizes and types but keeps the backend, so a later read works and asks for them
// again.
SmcStatus Smc::close() {
    std::lock_guard lock(keyInfoLock_);
    keyInfoCache_.clear();
    return kSmcSuccess;
}

// Fills in size, type and bytes for value.key. The lock is held across the backend calls, so the
// lookup, the read and the cache update form one step. After a failed byte read the size and type
// may already be set while the bytes are untouched.
SmcStatus Smc::read(Value& value) {
    if (!validKey(value.key))
        return kSmcBadArgument;
    std::lock_guard lock(keyInfoLock_);
    const std::uint32_t code = fourCC(value.key);

    SmcKeyInfo info;
    bool cacheable = true;
    if (auto it = keyInfoCache_.find(code); it != keyInfoCache_.end()) {
        info = it->second;
    } else {
        SmcCall call = backend_->keyInfo(code, info);
        // kernel tells whether the call went through, and result is the controller's own answer.
        // The first is checked before the second is looked at.
        if (call.kernel != kSmcSuccess)
            return call.kernel;
        if (call.result != 0)
            return call.result == kSmcResultKeyNotFound ? kSmcNotFound : kSmcError;
        // An entry with no size, no type or a size beyond the buffer is used for this read but not
        // remembered, so the next read asks again.
        cacheable = info.dataSize != 0 && info.dataType != 0 && info.dataSize <= value.bytes.size();
    }
    value.dataSize = info.dataSize;
    value.dataType = fourCCText(info.dataType);

    SmcBytes out{};
    SmcCall call = backend_->read(code, info.dataSize, out);
    // A failed read also forgets the cached entry, so a key whose size or type has changed
    // recovers on the next attempt.
    if (!call.ok() || !cacheable)
        keyInfoCache_.erase(code);
    else
        keyInfoCache_[code] = info;
    if (call.kernel != kSmcSuccess)
        return call.kernel;
    if (call.result != 0)
        return call.result == kSmcResultKeyNotFound ? kSmcNotFound : kSmcError;
    // dataSize comes from the controller and may exceed the buffer, so the copy is bounded.
    // value.dataSize keeps the reported size, which is why readBytes checks it again.
    std::copy_n(out.begin(), std::min<std::size_t>(info.dataSize, out.size()), value.bytes.begin());
    return kSmcSuccess;
}

SmcStatus Smc::writeValue(const Value& value) {
    if (!validKey(value.key))
        return kSmcBadArgument;
    SmcCall call = backend_->write(fourCC(value.key), value.dataSize, value.bytes);
    if (call.kernel != kSmcSuccess)
        return call.kernel;
    return call.result != 0 ? kSmcError : kSmcSuccess;
}

std::optional<Smc::Value> Smc::readForGetter(std::string_view key) {
    Value v{std::string(key)};
    SmcStatus status = read(v);
    if (status == kSmcNotFound)
        return std::nullopt;
    if (status != kSmcSuccess) {
        print("Error read(" + std::string(key) + "): " + smcStatusText(status));
        return std::nullopt;
    }
    return v;
}

std::optional<double> Smc::getValue(std::string_view key) {
    const auto read = readForGetter(key);
    if (!read)
        return std::nullopt;
    const Value& v = *read;
    if (v.dataSize == 0)
        return std::nullopt;
    // All-zero bytes count as no reading, except for the fan mask and the listed mode keys, where
    // zero is a real state. Bytes past dataSize start as zero, so testing the whole buffer gives
    // the same answer.
    const bool allZero = std::all_of(v.bytes.begin(), v.bytes.end(), [](auto b) { return b == 0; });
    if (allZero && key != "FS! " && key != "F0Md" && key != "F1Md" && key != "F0md" &&
        key != "F1md")
        return std::nullopt;
    return decodeSmcValue(v.dataType, v.bytes);
}

std::optional<std::string> Smc::getStringValue(std::string_view key) {
    const auto read = readForGetter(key);
    if (!read)
        return std::nullopt;
    const Value& v = *read;
    if (v.dataSize == 0 ||
        std::all_of(v.bytes.begin(), v.bytes.end(), [](auto b) { return b == 0; }))
        return std::nullopt;
    if (v.dataType != "{fds") {
        print("unsupported data type " + v.dataType + " for key: " + std::string(key));
        return std::nullopt;
    }
    std::string text;
    // The text sits in bytes 4 to 15. Each byte lands in the last of the four characters that
    // fourCCText makes, and substr(3) skips the three before it.
    for (int i = 4; i < 16; ++i)
        text += fourCCText(v.bytes[i]).substr(3);  // one byte as its code point
    return trimBlanks(text);
}

std::vector<std::string> Smc::getAllKeys() {
    std::vector<std::string> keys;
    // A count of zero reads as absent in getValue, so it takes the error path too.
    auto count = getValue("#KEY");
    if (!count) {
        print("ERROR no keys count found");
        return keys;
    }
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(*count); ++i) {
        std::uint32_t code = 0;
        // An index that fails is skipped, so the result can be shorter than the count.
        if (backend_->keyAtIndex(i, code).ok())
            keys.push_back(fourCCText(code));
    }
    return keys;
}

// Writes a two-byte number with two fractional bits. The limit 16383 is the largest value whose
// fourfold still fits in 16 bits. For 1200 the bytes are 1200 / 64 = 18 and 4800 % 256 = 192, that
// is 0x12 0xc0.
SmcStatus Smc::write(std::string_view key, int value) {
    if (value < 0 || value > 16383)
        return kSmcBadArgument;
    Value v(std::string(key), 2);
    v.bytes[0] = static_cast<std::uint8_t>(value / 64);
    v.bytes[1] = static_cast<std::uint8_t>((value * 4) % 256);
    return writeValue(v);
}

// Returns the raw bytes even when they are all zero, unlike getValue, so a key holding zero can
// still be read and then rewritten.
std::optional<std::vector<std::uint8_t>> Smc::readBytes(std::string_view key) {
    Value v{std::string(key)};
    if (read(v) != kSmcSuccess || v.dataSize == 0 || v.dataSize > v.bytes.size())
        return std::nullopt;
    return std::vector<std::uint8_t>(v.bytes.begin(), v.bytes.begin() + v.dataSize);
}

SmcStatus Smc::writeBytes(std::string_view key, const std::vector<std::uint8_t>& bytes) {
    // Reading first proves that the key exists and gives the size the new bytes must match; a
    // missing key is reported as a bad argument.
    auto current = readBytes(key);
    if (!current || bytes.size() != current->size() || bytes.size() > 32)
        return kSmcBadArgument;
    Value v(std::string(key), static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), v.bytes.begin());
    return writeValue(v);
}

std::string Smc::fanModeKey(int fan) {
    return "F" + std::to_string(fan) + "Md";
}

// The mode is kept in two places: the fan's own mode key, when it gives a reading, and one bit of
// the shared "FS! " mask. An error on the mode key returns early and leaves the mask as it was.
void Smc::setFanMode(int fan, FanMode mode) {
    // A two-digit fan number would make a key of five characters.
    if (fan < 0 || fan > 9) {
        print("Error: invalid fan id " + std::to_string(fan));
        return;
    }
    const std::string modeKey = fanModeKey(fan);
    if (getValue(modeKey)) {
        Value v(modeKey);
        if (SmcStatus s = read(v); s != kSmcSuccess) {
            print("Error read fan mode: " + smcStatusText(s));
            return;
        }
        // Clears the old bytes but keeps the size from the read, so the write has the width the
        // key expects.
        v.bytes = {};
        v.bytes[0] = static_cast<std::uint8_t>(mode);
        if (SmcStatus s = writeValue(v); s != kSmcSuccess) {
            print("Error write: " + smcStatusText(s));
            return;
        }
    }
    Value mask("FS! ");
    if (SmcStatus s = read(mask); s != kSmcSuccess) {
        print("Error read fan mode: " + smcStatusText(s));
        return;
    }
    // The mask is big-endian with one bit per fan. Forcing fan 1 on an empty mask gives 0x0002,
    // written as 00 02; the bits of other fans are carried over.
    const std::uint16_t old = static_cast<std::uint16_t>((mask.bytes[0] << 8) | mask.bytes[1]);
    std::uint16_t bits = old;
    if (mode == FanMode::forced)
        bits |= static_cast<std::uint16_t>(1u << fan);
    else
        bits &= static_cast<std::uint16_t>(~(1u << fan));
    // Skips the write when the bit already has the wanted state.
    if (bits == old)
        return;
    mask.bytes[0] = static_cast<std::uint8_t>(bits >> 8);
    mask.bytes[1] = static_cast<std::uint8_t>(bits & 0xff);
    if (SmcStatus s = writeValue(mask); s != kSmcSuccess)
        print("Error write: " + smcStatusText(s));
}

void Smc::setFanSpeed(int fan, int speed) {
    if (fan < 0 || fan > 9 || speed < 0) {
        print("Error: invalid fan id or speed");
        return;
    }
    const std::string prefix = "F" + std::to_string(fan);
    // Limits the request to the fan's maximum, so 7000 against a maximum of 6000 becomes 6000. If
    // no maximum can be read, the speed stays as asked.
    if (auto max = getValue(prefix + "Mx"); max && std::isfinite(*max) && std::floor(*max) < speed)
        speed = static_cast<int>(std::floor(*max));
    // Reading the target first supplies the size and type that decide how the speed is encoded.
    Value target(prefix + "Tg");
    if (SmcStatus s = read(target); s != kSmcSuccess) {
        print("Error read fan value: " + smcStatusText(s));
        return;
    }
    if (target.dataType == "flt ") {
        float f = static_cast<float>(speed);
        std::uint32_t raw;
        std::memcpy(&raw, &f, sizeof raw);
        // Floats go lowest byte first, the opposite of fpe2: 1200 is 0x44960000 and is stored as
        // 00 00 96 44.
        for (int i = 0; i < 4; ++i)
            target.bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    } else if (target.dataType == "fpe2") {
        // Needed even after the limit above, since the maximum may have been absent; a larger
        // speed would overflow the two bytes.
        if (speed > 16383) {
            print("Error: fan speed exceeds fpe2 range");
            return;
        }
        target.bytes[0] = static_cast<std::uint8_t>(speed / 64);
        target.bytes[1] = static_cast<std::uint8_t>((speed * 4) % 256);
        target.bytes[2] = target.bytes[3] = 0;
    } else {
        print("Error: unsupported fan target type " + target.dataType);
        return;
    }
    if (SmcStatus s = writeValue(target); s != kSmcSuccess)
        print("Error write: " + smcStatusText(s));
}

}  // namespace tovra::sensors
