#pragma once

// Small services the sensor records stand on: the settings store (which in the engine keeps
// nothing), the base of readers, and two text helpers.

#include <any>
#include <functional>
#include <string>
#include <string_view>

namespace tovra::sensors {

class Store {
  public:
    static Store& shared();
    bool boolValue(std::string_view key, bool defaultValue) const;
    std::string string(std::string_view key, std::string defaultValue) const;
    long long intValue(std::string_view key, long long defaultValue) const;
    bool exist(std::string_view key) const;
    void set(std::string_view key, const std::any& value);
    void remove(std::string_view key);
};

enum class ModuleType { sensors };

template <typename T>
class Reader {
  public:
    using Callback = std::function<void(const T*)>;
    Reader(ModuleType, Callback callback) : callback(std::move(callback)) {}
    virtual ~Reader() = default;
    virtual void read() {}
    virtual void stop() {}
    virtual void terminate() {}
    Callback callback;
};

// "%.<digits>f°C" in the C locale.
std::string temperature(double value, int fractionDigits);

// The characters of `text` that belong to a number: digits, "." and "-".
std::string digits(std::string_view text);

}  // namespace tovra::sensors
