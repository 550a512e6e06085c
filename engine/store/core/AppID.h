#pragma once

// An app named by its store item number (ADAM ID) or by its bundle identifier.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tovra::store {

class AppID {
  public:
    static AppID adamID(std::uint64_t id) { return AppID(id); }
    static AppID bundleID(std::string id) { return AppID(std::move(id)); }
    // One app-id word of the command line; never fails.
    static AppID fromWord(std::string_view word, bool forceBundleID = false);

    bool isAdamID() const { return value_.index() == 0; }
    std::uint64_t adam() const { return std::get<0>(value_); }
    const std::string& bundle() const { return std::get<1>(value_); }
    std::string description() const;
    friend bool operator==(const AppID&, const AppID&) = default;

  private:
    explicit AppID(std::uint64_t id) : value_(id) {}
    explicit AppID(std::string id) : value_(std::move(id)) {}
    std::variant<std::uint64_t, std::string> value_;
};

// Decimal digits with an optional "+" (or "-" before zeros only), no white space, within 64 bits.
std::optional<std::uint64_t> parseUnsigned64(std::string_view text);
std::optional<std::uint32_t> parseUnsigned32(std::string_view text);

}  // namespace tovra::store
