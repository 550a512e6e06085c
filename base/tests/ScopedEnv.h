#pragma once

// An environment variable set (or unset) for one test and given back its old value afterwards,
// so no test leaks HOME or an XDG folder into the next.

#include <stdlib.h>

#include <optional>
#include <string>

namespace tovra::base {

class ScopedEnv {
  public:
    // nullopt unsets the variable.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = ::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value) const {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace tovra::base
