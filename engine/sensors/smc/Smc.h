#pragma once

// Keyed access to the System Management Controller: typed reads, raw bytes, writes and fan
// control. Failures are returned statuses, absent values or one diagnostic line on standard
// error (never standard output, which carries the tools' JSON).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sensors/smc/SmcBackend.h"

namespace tovra::sensors {

class Smc {
  public:
    using Diagnostic = std::function<void(const std::string&)>;

    // Takes the backend; prints its open error once when it has one.
    explicit Smc(std::unique_ptr<SmcBackend> backend, Diagnostic diagnostic = {});
    ~Smc();
    Smc(const Smc&) = delete;
    Smc& operator=(const Smc&) = delete;

    // The process-wide instance over openSmcBackend().
    static Smc& shared();

    SmcStatus close();
    std::optional<double> getValue(std::string_view key);
    std::optional<std::string> getStringValue(std::string_view key);
    std::vector<std::string> getAllKeys();
    SmcStatus write(std::string_view key, int value);
    std::optional<std::vector<std::uint8_t>> readBytes(std::string_view key);
    SmcStatus writeBytes(std::string_view key, const std::vector<std::uint8_t>& bytes);
    static std::string fanModeKey(int fan);
    void setFanMode(int fan, FanMode mode);
    void setFanSpeed(int fan, int speed);

    SmcBackend& backend() { return *backend_; }

  private:
    struct Value {
        explicit Value(std::string k, std::uint32_t size = 0) : key(std::move(k)), dataSize(size) {}
        std::string key;
        std::uint32_t dataSize = 0;
        std::string dataType;
        SmcBytes bytes{};
    };

    SmcStatus read(Value& value);
    // The key's value for the getters: absent when the key is not there; a failed read is
    // also reported on the diagnostic.
    std::optional<Value> readForGetter(std::string_view key);
    SmcStatus writeValue(const Value& value);
    void print(const std::string& line) const;

    std::unique_ptr<SmcBackend> backend_;
    Diagnostic diagnostic_;
    std::mutex keyInfoLock_;
    std::map<std::uint32_t, SmcKeyInfo> keyInfoCache_;
};

}  // namespace tovra::sensors
