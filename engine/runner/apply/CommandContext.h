#pragma once

// What an engine command that lists and removes the user's files is given: where its events go,
// whether a person reads them, its run, the engine's version, the stop flag and a clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tovra::engine {

struct CommandContext {
    int out = 1;         // event lines
    bool events = true;  // false: text for a person
    std::string run;
    std::string engineVersion;
    std::function<bool()> interrupted = [] { return false; };
    // Seconds since the epoch; tests fix it so a dry run's events and plan come out the same.
    std::function<std::int64_t()> clock;

    std::int64_t now() const {
        return clock ? clock()
                     : std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    }
};

}  // namespace tovra::engine
