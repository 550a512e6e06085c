#pragma once

// The typed form of the engine's event lines. Every line is one flat JSON object: the envelope
// ("v", "type", "run", "ts") beside the payload keys of its case. Records keep their text as
// UTF-8 std::string, exactly as it came off the wire.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tovra::kit {

// An optional value kept on the heap: a pointer's size while absent. A record of the engine's
// carries some forty optional fields, most of them for one command only; inline, each text would
// cost its full size in every record, and a long list's records would be touched and freed a
// kilobyte at a time. Reads, assigns and compares as std::optional does.
template <typename T>
class HeapOptional {
  public:
    using value_type = T;

    HeapOptional() noexcept = default;
    HeapOptional(std::nullopt_t) noexcept {}  // NOLINT: implicit, as std::optional
    HeapOptional(const HeapOptional& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional(const std::optional<T>& other)  // NOLINT: implicit
        : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    HeapOptional(std::optional<T>&& other)  // NOLINT: implicit
        : value_(other ? std::make_unique<T>(std::move(*other)) : nullptr) {}
    template <typename U = T>
    requires(std::is_constructible_v<T, U&&> &&
             !std::is_same_v<std::remove_cvref_t<U>, HeapOptional> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
        HeapOptional(U&& value)  // NOLINT: implicit, as std::optional
        : value_(std::make_unique<T>(std::forward<U>(value))) {}
    ~HeapOptional() = default;

    HeapOptional& operator=(const HeapOptional& other) {
        if (this != &other)
            assign(other.value_.get());
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(std::nullopt_t) noexcept {
        value_.reset();
        return *this;
    }
    HeapOptional& operator=(const std::optional<T>& other) {
        assign(other ? &*other : nullptr);
        return *this;
    }
    template <typename U = T>
    requires(std::is_constructible_v<T, U&&>&& std::is_assignable_v<T&, U&&> &&
             !std::is_same_v<std::remove_cvref_t<U>, HeapOptional> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>) HeapOptional&
    operator=(U&& value) {
        if (value_)
            *value_ = std::forward<U>(value);
        else
            value_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    T& value() & { return value_ ? *value_ : throw std::bad_optional_access(); }
    const T& value() const& { return value_ ? *value_ : throw std::bad_optional_access(); }
    template <typename U>
    T value_or(U&& fallback) const& {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() noexcept { value_.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void swap(HeapOptional& other) noexcept { value_.swap(other.value_); }
    operator std::optional<T>() const {  // NOLINT: implicit, for callers of std::optional
        return value_ ? std::optional<T>(*value_) : std::nullopt;
    }

    friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const HeapOptional& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    template <typename U>
    requires(!std::is_same_v<U, HeapOptional> && !std::is_same_v<U, std::optional<T>> &&
             !std::is_same_v<U, std::nullopt_t> &&
             requires(const T& t, const U& u) { t == u; }) friend bool
    operator==(const HeapOptional& a, const U& b) {
        return a.has_value() && *a == b;
    }

  private:
    void assign(const T* from) {
        if (!from)
            value_.reset();
        else if (value_)
            *value_ = *from;
        else
            value_ = std::make_unique<T>(*from);
    }
    std::unique_ptr<T> value_;
};

struct EngineEvent {
    // Counts, days, pixels, percentages and watts (the platform word) and byte counts alike.
    using Int = std::int64_t;

    struct Start {
        std::string command;
        bool dryRun = false;
        std::string platform;
        std::string engineVersion;
        std::string arch;
        std::optional<Int> freeBytes;
        std::optional<std::string> kind;
        bool operator==(const Start&) const = default;
    };

    struct Env {
        std::optional<bool> fullDiskAccess;
        std::string admin;
        Int whitelistCount = 0;
        bool operator==(const Env&) const = default;
    };

    struct Section {
        std::string id;
        std::string title;
        bool needsAdmin = false;
        std::string group;
        std::optional<std::string> path;
        std::optional<std::string> bundleId;
        std::optional<std::string> source;
        std::optional<bool> running;
        std::optional<std::string> icon;
        bool operator==(const Section&) const = default;
    };

    // The fields a long list's records carry (a group's paths, look-alike photos, a scan's
    // groups) come first and inline, the fields of one command or another after them, kept on
    // the heap: a record is under 600 bytes instead of over a kilobyte.
    struct Item {
        std::string section;
        std::string id;
        std::string label;
        std::optional<std::string> path;
        std::optional<std::string> coveredBy;
        std::optional<std::string> modified;
        std::optional<Int> bytes;
        bool sizeKnown = false;
        bool selectedByDefault = false;
        bool selectable = false;
        bool provisional = false;
        Int count = 0;
        std::string risk;
        std::optional<std::string> parent;
        std::optional<std::string> group;
        std::optional<bool> recent;
        std::optional<bool> cloud;
        std::optional<bool> tovraCommand;  // a build folder the `tovra` command runs from
        std::optional<bool> withData;
        std::optional<bool> protected_;  // wire key "protected"
        std::optional<bool> running;
        std::optional<bool> keep;
        std::optional<bool> needsAdmin;
        std::optional<Int> ageDays;
        std::optional<Int> appBytes;
        std::optional<Int> width;
        std::optional<Int> height;
        std::optional<Int> similarity;
        std::optional<Int> rows;
        HeapOptional<std::string> source;
        HeapOptional<std::string> project;
        HeapOptional<std::string> ageLabel;
        HeapOptional<std::string> note;
        HeapOptional<std::string> kind;
        HeapOptional<std::string> bundleId;
        HeapOptional<std::string> lastUsed;
        HeapOptional<std::string> skipReason;
        HeapOptional<std::string> current;
        HeapOptional<std::string> available;
        HeapOptional<std::string> minimumOS;
        HeapOptional<std::string> releaseNotes;
        HeapOptional<std::string> icon;
        HeapOptional<std::string> description;
        bool operator==(const Item&) const = default;
    };

    struct Entry {
        std::string list;
        std::string path;
        std::string name;
        std::optional<std::string> parent;
        Int depth = 0;
        std::optional<Int> bytes;
        std::string state;
        bool isDir = false;
        bool provisional = false;
        std::optional<bool> cleanable;
        std::optional<bool> mount;
        std::optional<std::string> lastAccess;
        std::optional<std::string> id;
        std::optional<std::string> kind;
        // The places below the entry that could not be read (the disk analyzer).
        std::optional<Int> skipped;
        bool operator==(const Entry&) const = default;
    };

    struct Progress {
        std::string section;
        Int done = 0;
        std::optional<Int> total;
        std::optional<std::string> current;
        std::optional<Int> bytes;
        std::optional<std::string> stage;
        bool operator==(const Progress&) const = default;
    };

    struct Removed {
        std::string section;
        std::string path;
        std::optional<Int> bytes;
        std::string to;
        // The dry run's item it came of, where the engine says (privacy: the option).
        std::optional<std::string> item;
        bool operator==(const Removed&) const = default;
    };

    struct Updated {
        std::string section;
        std::string id;
        std::optional<std::string> path;
        std::string from;
        std::string to;
        std::string source;
        bool operator==(const Updated&) const = default;
    };

    struct Skipped {
        std::string section;
        std::string path;
        std::string reason;
        std::optional<std::string> detail;
        std::optional<std::string> item;  // as for Removed
        bool operator==(const Skipped&) const = default;
    };

    struct TaskResult {
        std::string id;
        std::string title;
        std::string state;
        std::optional<std::string> detail;
        bool operator==(const TaskResult&) const = default;
    };

    struct Hint {
        std::string section;
        std::string text;
        std::optional<std::string> action;
        bool operator==(const Hint&) const = default;
    };

    // The record of both "warning" and "error"; the case is decided by the wire word alone.
    struct Message {
        std::optional<std::string> section;
        std::string message;
        std::optional<bool> fatal;
        bool operator==(const Message&) const = default;
    };
    struct Warning : Message {
        bool operator==(const Warning&) const = default;
    };
    struct Error : Message {
        bool operator==(const Error&) const = default;
    };

    struct Need {
        std::string kind;
        std::string id;
        std::string detail;
        bool operator==(const Need&) const = default;
    };

    struct Battery {
        struct Keys {
            std::string charging;
            std::string adapter;
            bool operator==(const Keys&) const = default;
        };
        std::optional<Int> level;
        bool charging = false;
        bool adapter = false;
        std::optional<Int> watts;
        std::optional<Int> health;
        std::optional<Int> cycles;
        std::optional<double> temperature;
        std::string mode;
        std::optional<Int> limit;
        Int sail = 0;
        std::optional<Int> target;
        std::optional<bool> adapterOff;
        std::optional<bool> chargingAllowed;
        bool supported = false;
        bool canLimit = false;
        bool canCutAdapter = false;
        std::optional<Keys> keys;
        std::string helper;
        std::optional<bool> optimizedCharging;
        bool operator==(const Battery&) const = default;
    };

    struct SectionEnd {
        std::string id;
        bool operator==(const SectionEnd&) const = default;
    };

    struct Summary {
        Int bytes = 0;
        Int items = 0;
        Int skipped = 0;
        Int failed = 0;
        std::optional<Int> freeBefore;
        std::optional<Int> freeAfter;
        bool partial = false;
        bool cancelled = false;
        std::optional<std::string> planFile;
        std::optional<Int> groups;
        std::optional<Int> rows;
        bool operator==(const Summary&) const = default;
    };

    // A line whose wire word is none of the known ones; only the word is kept.
    struct Unknown {
        std::string type;
        bool operator==(const Unknown&) const = default;
    };

    // In wire order: start, env, section, item, entry, progress, removed, updated, skipped, task,
    // hint, warning, error, need, battery, section_end, summary, anything else. Every record is
    // held in the event itself: a long list's records lie side by side in their batch, with no
    // allocation of their own.
    using Payload =
        std::variant<Start, Env, Section, Item, Entry, Progress, Removed, Updated, Skipped,
                     TaskResult, Hint, Warning, Error, Need, Battery, SectionEnd, Summary, Unknown>;

    Payload payload;

    bool operator==(const EngineEvent&) const = default;

    // The record when the event is of that case, else none; read an event's case through these.
    template <typename T>
    const T* get() const {
        return const_cast<EngineEvent*>(this)->get<T>();
    }
    template <typename T>
    T* get() {
        return std::get_if<T>(&payload);
    }
    template <typename T>
    bool is() const {
        return get<T>() != nullptr;
    }

    struct Decoded;

    // One line without its line end. Nothing when the line is not a version-1 event or its
    // payload does not read; never throws.
    static std::optional<Decoded> decode(std::string_view line);
    // The same, for a reader that needs only the events: the event is built at the end of `out`
    // (left as it was when the line does not read), and the run is not kept.
    static bool decodeInto(std::string_view line, std::vector<EngineEvent>& out);
};

// A decoded line: the run identifier of its envelope and its event.
struct EngineEvent::Decoded {
    std::string run;
    EngineEvent event;
    bool operator==(const Decoded&) const = default;
};

// Compact JSON of one payload record: keys in declaration order, absent optionals left out.
std::string toJson(const EngineEvent::Start&);
std::string toJson(const EngineEvent::Env&);
std::string toJson(const EngineEvent::Section&);
std::string toJson(const EngineEvent::Item&);
std::string toJson(const EngineEvent::Entry&);
std::string toJson(const EngineEvent::Progress&);
std::string toJson(const EngineEvent::Removed&);
std::string toJson(const EngineEvent::Updated&);
std::string toJson(const EngineEvent::Skipped&);
std::string toJson(const EngineEvent::TaskResult&);
std::string toJson(const EngineEvent::Hint&);
std::string toJson(const EngineEvent::Message&);
std::string toJson(const EngineEvent::Need&);
std::string toJson(const EngineEvent::Battery&);
std::string toJson(const EngineEvent::Battery::Keys&);
std::string toJson(const EngineEvent::SectionEnd&);
std::string toJson(const EngineEvent::Summary&);

}  // namespace tovra::kit
