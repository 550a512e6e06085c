#pragma once

// The charge controls a machine has and the bytes that drive them. The controls are named by
// the firmware keys the policy was written for ("CHTE", "CH0B"+"CH0C", "CHIE", …) so the
// controller and its write log read the same on every backend; ChargeAccess is what carries the
// bytes. On Linux SysfsChargeAccess carries them to the battery driver's files:
//   charge_behaviour "inhibit-charge" stands for CHTE (charging inhibited),
//   charge_behaviour "force-discharge" for CHIE (adapter cut: the battery powers the machine),
//   charge_control_end_threshold for CH0B/CH0C where only a threshold exists (inhibit: the end
//   threshold drops to the present level; allow: back to 100).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovra::battery {

class ChargeAccess {
  public:
    virtual ~ChargeAccess() = default;
    virtual std::optional<std::vector<std::uint8_t>> readBytes(const std::string& key) = 0;
    virtual bool writeBytes(const std::string& key, const std::vector<std::uint8_t>& bytes) = 0;
};

// The first battery (BAT*) under <sysfs>/class/power_supply.
class SysfsChargeAccess : public ChargeAccess {
  public:
    explicit SysfsChargeAccess(std::filesystem::path sysfsRoot);
    std::optional<std::vector<std::uint8_t>> readBytes(const std::string& key) override;
    bool writeBytes(const std::string& key, const std::vector<std::uint8_t>& bytes) override;

    const std::optional<std::filesystem::path>& battery() const { return battery_; }

  private:
    std::optional<std::string> behaviour() const;  // the selected word of charge_behaviour
    bool behaviourOffers(const std::string& word) const;
    bool setBehaviour(const std::string& word);

    std::optional<std::filesystem::path> battery_;
    std::vector<std::string> offered_;  // charge_behaviour's choices, read once
    // While the adapter is cut the driver has one setting for both controls; what charging
    // should be once power returns is kept here.
    std::optional<bool> inhibitWhileCut_;
};

struct KeySet {
    enum class Charging { chte, ch0b, none };
    enum class AdapterKey { chie, ch0j, ch0i, none };

    Charging charging = Charging::none;
    AdapterKey adapter = AdapterKey::none;
    friend bool operator==(const KeySet&, const KeySet&) = default;

    static KeySet probe(ChargeAccess& access);
    bool canLimitCharging() const { return charging != Charging::none; }
    bool canCutAdapter() const { return adapter != AdapterKey::none; }
    std::optional<bool> chargingEnabled(ChargeAccess& access) const;
    std::optional<bool> adapterEnabled(ChargeAccess& access) const;

    using Write = std::pair<std::string, std::vector<std::uint8_t>>;
    std::vector<Write> chargingWrites(bool enabled) const;
    std::vector<Write> adapterWrites(bool on) const;
};

std::string rawValue(KeySet::Charging c);
std::string rawValue(KeySet::AdapterKey a);

// Brings the controls to the wanted states, writing only what differs from what reads back.
class Controller {
  public:
    Controller(ChargeAccess& access, KeySet keys) : access_(access), keys_(keys) {}

    // True when every write it performed was accepted.
    bool apply(bool charging, bool adapter);
    bool reset() { return apply(true, true); }

    // "CHTE=01000000", "CH0B=02 refused": one record per write, oldest first.
    const std::vector<std::string>& writes() const { return writes_; }
    const KeySet& keys() const { return keys_; }

  private:
    bool write(const KeySet::Write& w);

    ChargeAccess& access_;
    KeySet keys_;
    std::vector<std::string> writes_;
};

}  // namespace tovra::battery
