/*
 * Maps the charge-control keys onto the battery driver's sysfs files and decides which writes a
 * wanted state needs. SysfsChargeAccess picks its battery once, when built, and then answers key
 * reads and writes by translating bytes to driver words and back. KeySet::probe finds the controls
 * by reading them, and KeySet then supplies the bytes for each wanted state. Controller reads a
 * control, writes only on a difference and logs each attempt. Because one driver file serves both
 * charging and adapter, the access object must live across calls to remember the charging choice
 * while the adapter is cut.
 */
#include "engine/battery/core/Keys.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tovra::battery {
namespace fs = std::filesystem;
namespace {

// Gives the first line without its line feed. An empty file gives nothing, while a blank first
// line gives an empty string.
std::optional<std::string> readLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

bool writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p);
    if (!out)
        return false;
    out << text;
    // The stream buffers the text, so a driver's refusal shows in the stream state only once it is
    // flushed; testing earlier would report success.
    out.flush();
    return static_cast<bool>(out);
}

bool allZero(const std::vector<std::uint8_t>& b) {
    return std::all_of(b.begin(), b.end(), [](auto x) { return x == 0; });
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Two hex digits and the terminator fit in four chars; the bytes 1, 0, 0, 0 come out as
    // "01000000".
    char buf[4];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

}  // namespace

SysfsChargeAccess::SysfsChargeAccess(fs::path sysfsRoot) {
    std::vector<fs::path> batteries;
    std::error_code ec;
    // With the error code passed in, a missing folder yields an empty walk rather than an
    // exception; battery_ then stays unset and readBytes answers nothing for every key.
    for (const auto& e : fs::directory_iterator(sysfsRoot / "class/power_supply", ec))
        if (readLine(e.path() / "type") == "Battery")
            batteries.push_back(e.path());
    // Directory order is unspecified, so sorting makes the choice repeatable: BAT0 wins over BAT1.
    std::sort(batteries.begin(), batteries.end());
    if (batteries.empty())
        return;
    battery_ = batteries.front();
    // The brackets are stripped so that the choice selected at this moment also counts as offered:
    // "[auto] inhibit-charge" stores "auto" and "inhibit-charge".
    if (auto line = readLine(*battery_ / "charge_behaviour")) {
        std::istringstream words(*line);
        for (std::string w; words >> w;)
            offered_.push_back(w.size() > 2 && w.front() == '[' && w.back() == ']'
                                   ? w.substr(1, w.size() - 2)
                                   : w);
    }
}

// The kernel lists the choices with the selected one in brackets ("[auto] inhibit-charge");
// a file holding one word names the selection alone.
std::optional<std::string> SysfsChargeAccess::behaviour() const {
    if (!battery_)
        return std::nullopt;
    auto line = readLine(*battery_ / "charge_behaviour");
    if (!line)
        return std::nullopt;
    std::istringstream words(*line);
    std::vector<std::string> all;
    for (std::string w; words >> w;) {
        if (w.size() > 2 && w.front() == '[' && w.back() == ']')
            return w.substr(1, w.size() - 2);
        all.push_back(w);
    }
    // Several words with none in brackets leave the selection unknown, so nothing is returned
    // rather than a guess.
    if (all.size() == 1)
        return all.front();
    return std::nullopt;
}

bool SysfsChargeAccess::behaviourOffers(const std::string& word) const {
    return std::find(offered_.begin(), offered_.end(), word) != offered_.end();
}

bool SysfsChargeAccess::setBehaviour(const std::string& word) {
    return battery_ && writeText(*battery_ / "charge_behaviour", word);
}

std::optional<std::vector<std::uint8_t>> SysfsChargeAccess::readBytes(const std::string& key) {
    if (!battery_)
        return std::nullopt;
    // Without "inhibit-charge" among the choices this key reads as absent, which is what sends
    // KeySet::probe on to CH0B.
    if (key == "CHTE" && behaviourOffers("inhibit-charge")) {
        auto b = behaviour();
        if (!b)
            return std::nullopt;
        // "force-discharge" hides the charging choice, so the remembered one is reported; with
        // none remembered, charging counts as inhibited.
        const bool inhibited =
            *b == "force-discharge" ? inhibitWhileCut_.value_or(true) : *b == "inhibit-charge";
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(inhibited), 0, 0, 0};
    }
    if (key == "CHIE" && behaviourOffers("force-discharge")) {
        auto b = behaviour();
        if (!b)
            return std::nullopt;
        return std::vector<std::uint8_t>{
            static_cast<std::uint8_t>(*b == "force-discharge" ? 8 : 0)};
    }
    // Any threshold other than "100" reads as inhibited: "80" gives the byte 2.
    if (key == "CH0B") {
        auto end = readLine(*battery_ / "charge_control_end_threshold");
        if (!end)
            return std::nullopt;
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(*end == "100" ? 0 : 2)};
    }
    return std::nullopt;
}

bool SysfsChargeAccess::writeBytes(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    // Reading first proves that the control exists and that the byte count fits. CH0C has no
    // reading of its own, so CH0B stands in for it. Past this check battery_ is set, which the
    // dereferences below rely on.
    auto current = readBytes(key == "CH0C" ? "CH0B" : key);
    if (!current || current->size() != bytes.size())
        return false;
    if (key == "CHTE") {
        const bool inhibit = !allZero(bytes);
        // Writing the file now would end the forced discharge and reconnect the adapter, so the
        // choice is only remembered and applied when CHIE is cleared.
        if (behaviour() == "force-discharge") {
            inhibitWhileCut_ = inhibit;
            return true;
        }
        return setBehaviour(inhibit ? "inhibit-charge" : "auto");
    }
    if (key == "CHIE") {
        if (!allZero(bytes)) {
            // The present choice is saved before it is overwritten. A repeated cut skips this,
            // since it would replace the saved choice with false.
            if (behaviour() != "force-discharge")
                inhibitWhileCut_ = behaviour() == "inhibit-charge";
            return setBehaviour("force-discharge");
        }
        // The adapter is already connected; writing "auto" here would wipe out a selected
        // "inhibit-charge".
        if (behaviour() != "force-discharge")
            return true;
        return setBehaviour(inhibitWhileCut_.value_or(false) ? "inhibit-charge" : "auto");
    }
    if (key == "CH0B") {
        // Allowing charging writes "100"; inhibiting at a capacity of 73 writes "73", so the
        // battery is already at its end threshold.
        std::string level = "100";
        if (!allZero(bytes)) {
            auto capacity = readLine(*battery_ / "capacity");
            if (!capacity)
                return false;
            level = *capacity;
        }
        return writeText(*battery_ / "charge_control_end_threshold", level);
    }
    if (key == "CH0C")  // the threshold pair moves as one; CH0B carried it
        return true;
    return false;
}

std::string rawValue(KeySet::Charging c) {
    switch (c) {
        case KeySet::Charging::chte:
            return "chte";
        case KeySet::Charging::ch0b:
            return "ch0b";
        case KeySet::Charging::none:
            return "none";
    }
    return "none";
}

std::string rawValue(KeySet::AdapterKey a) {
    switch (a) {
        case KeySet::AdapterKey::chie:
            return "chie";
        case KeySet::AdapterKey::ch0j:
            return "ch0j";
        case KeySet::AdapterKey::ch0i:
            return "ch0i";
        case KeySet::AdapterKey::none:
            return "none";
    }
    return "none";
}

// Only reads, so probing changes no control. The two controls are chosen independently, and the
// first key that answers wins.
KeySet KeySet::probe(ChargeAccess& access) {
    KeySet k;
    if (access.readBytes("CHTE"))
        k.charging = Charging::chte;
    else if (access.readBytes("CH0B"))
        k.charging = Charging::ch0b;
    if (access.readBytes("CHIE"))
        k.adapter = AdapterKey::chie;
    else if (access.readBytes("CH0J"))
        k.adapter = AdapterKey::ch0j;
    else if (access.readBytes("CH0I"))
        k.adapter = AdapterKey::ch0i;
    return k;
}

// True means charging is allowed, the reverse of the bytes, where zero means no inhibition.
// Nothing means there is no control or it could not be read.
std::optional<bool> KeySet::chargingEnabled(ChargeAccess& access) const {
    if (charging == Charging::chte) {
        auto b = access.readBytes("CHTE");
        if (!b)
            return std::nullopt;
        return allZero(*b);
    }
    if (charging == Charging::ch0b) {
        auto b = access.readBytes("CH0B");
        if (!b)
            return std::nullopt;
        return !b->empty() && (*b)[0] == 0;
    }
    return std::nullopt;
}

std::optional<bool> KeySet::adapterEnabled(ChargeAccess& access) const {
    const char* key = adapter == AdapterKey::chie   ? "CHIE"
                      : adapter == AdapterKey::ch0j ? "CH0J"
                      : adapter == AdapterKey::ch0i ? "CH0I"
                                                    : nullptr;
    if (!key)
        return std::nullopt;
    auto b = access.readBytes(key);
    if (!b)
        return std::nullopt;
    return allZero(*b);
}

// The byte counts matter, as SysfsChargeAccess refuses a write whose length differs from what it
// reads: four bytes for CHTE, one for CH0B.
std::vector<KeySet::Write> KeySet::chargingWrites(bool enabled) const {
    switch (charging) {
        case Charging::chte:
            return {{"CHTE", enabled ? std::vector<std::uint8_t>{0, 0, 0, 0}
                                     : std::vector<std::uint8_t>{1, 0, 0, 0}}};
        case Charging::ch0b: {
            const std::uint8_t v = enabled ? 0 : 2;
            return {{"CH0B", {v}}, {"CH0C", {v}}};
        }
        case Charging::none:
            return {};
    }
    return {};
}

std::vector<KeySet::Write> KeySet::adapterWrites(bool on) const {
    switch (adapter) {
        case AdapterKey::chie:
            return {{"CHIE", {static_cast<std::uint8_t>(on ? 0 : 8)}}};
        case AdapterKey::ch0j:
            return {{"CH0J", {static_cast<std::uint8_t>(on ? 0 : 1)}}};
        case AdapterKey::ch0i:
            return {{"CH0I", {static_cast<std::uint8_t>(on ? 0 : 1)}}};
        case AdapterKey::none:
            return {};
    }
    return {};
}

// Refused writes are logged as well, so the record shows attempts and not just changes.
bool Controller::write(const KeySet::Write& w) {
    const bool ok = access_.writeBytes(w.first, w.second);
    writes_.push_back(w.first + "=" + hex(w.second) + (ok ? "" : " refused"));
    return ok;
}

// The adapter goes first because it decides where the charging write lands. For apply(false,
// false) from "auto", CHIE=08 selects "force-discharge" and remembers charging as allowed; the
// charging check then sees a difference, and CHTE=01000000 updates the remembered choice. An
// unreadable control compares unequal and is still written, whereas a missing one has no writes
// and leaves the result true.
bool Controller::apply(bool charging, bool adapter) {
    bool ok = true;
    if (keys_.adapterEnabled(access_) != std::optional<bool>(adapter))
        for (const auto& w : keys_.adapterWrites(adapter))
            ok = write(w) && ok;
    if (keys_.chargingEnabled(access_) != std::optional<bool>(charging))
        for (const auto& w : keys_.chargingWrites(charging))
            ok = write(w) && ok;
    return ok;
}

}  // namespace tovra::battery
