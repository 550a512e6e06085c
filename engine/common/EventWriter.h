#pragma once

// One JSON event line per event: the envelope (v, type, ts, run), then the event's own keys in
// the caller's order. Lines are built without a lock and written whole in one write call, so
// threads never interleave inside a line.

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/JsonText.h"

namespace tovra::engine {

// An object; its key order is the wire order. Only declared here: the files that build fields
// include <nlohmann/json.hpp> themselves, the others stay free of it.
using Fields = nlohmann::ordered_json;

// One key and a scalar value: lines sent by the hundred thousand (a folder's rows) are written
// from a list of these instead of from an object built for each.
struct Field {
    using Value = std::variant<std::nullptr_t, bool, std::int64_t, std::string_view>;
    std::string_view key;
    Value value;
};

struct EventStyle {
    base::JsonEscaping escaping = base::JsonEscaping::standard;
    // When a field repeats an envelope key (v, type, ts, run) it takes that envelope value's
    // place instead of appearing twice.
    bool fieldsReplaceEnvelope = false;
};

// File descriptor 3 when TOVRA_EVENTS_FD_READY is exactly "1" and 3 is open, else standard
// output.
int eventsOutputFd();

class EventWriter {
  public:
    using SecondsClock = std::function<std::int64_t()>;

    // `fd` is written to but never closed.
    EventWriter(int fd, std::string run, EventStyle style = {}, SecondsClock clock = {});

    // The writer an engine tool uses: eventsOutputFd() and the run id from TOVRA_EVENTS_RUN.
    static EventWriter fromEnvironment(EventStyle style = {});

    void emit(std::string_view type);  // the envelope alone
    void emit(std::string_view type, const Fields& fields);
    std::string line(std::string_view type, const Fields& fields) const;
    // The same line as for an object holding these fields in this order, without building one.
    void emitFlat(std::string_view type, std::span<const Field> fields);
    std::string flatLine(std::string_view type, std::span<const Field> fields) const;

    const std::string& run() const { return run_; }
    int fd() const { return fd_; }

    // While one lives, lines are gathered and written a block at a time instead of one write
    // each: a folder of 100,000 rows sent in one go otherwise costs 100,000 system calls. Lines
    // of other threads queue behind them in order; all are written when it ends.
    class Burst {
      public:
        explicit Burst(EventWriter& writer);
        ~Burst();
        Burst(const Burst&) = delete;
        Burst& operator=(const Burst&) = delete;

      private:
        EventWriter& w_;
    };

  private:
    static constexpr std::size_t kBurstBlock = 64 * 1024;

    template <typename List>
    void appendLine(std::string& out, std::string_view type, const List& fields) const;
    void write(std::string_view text);

    int fd_;
    int bursts_ = 0;
    std::string held_;
    std::string run_;
    bool plainRun_ = false;
    EventStyle style_;
    SecondsClock clock_;
    std::mutex mu_;
};

}  // namespace tovra::engine
