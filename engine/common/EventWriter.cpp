/*
 * Writes events as lines of JSON to a file descriptor, for one or several threads. A line is an
 * envelope of v, type, ts and run, followed by the caller's fields, which come as a JSON object or
 * as a flat list and go through the same template. Lines are built without a lock; only the write
 * takes the mutex. While a Burst is open, lines gather in memory and go out in blocks, and the
 * last Burst to end writes the rest.
 */
#include "engine/common/EventWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "base/RunId.h"
#include "engine/common/IsoTime.h"

namespace tovra::engine {

// Descriptor 3 is used only when the variable is exactly "1" and the descriptor is really open,
// since a variable can be inherited without it. Otherwise events go to standard output.
int eventsOutputFd() {
    const char* ready = std::getenv("TOVRA_EVENTS_FD_READY");
    if (ready && std::strcmp(ready, "1") == 0 && ::fcntl(3, F_GETFD) != -1)
        return 3;
    return STDOUT_FILENO;
}

EventWriter::EventWriter(int fd, std::string run, EventStyle style, SecondsClock clock)
    : fd_(fd), run_(std::move(run)), style_(style), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = nowSeconds;
    // Checked once here, on the member because the parameter has been moved from, so appendLine
    // can copy a plain id without escaping it every time.
    plainRun_ = base::isValidRunId(run_);
}

EventWriter EventWriter::fromEnvironment(EventStyle style) {
    return EventWriter(eventsOutputFd(), base::runIdFromEnvironment(), style);
}

namespace {

// The two kinds of field list, seen the same way by the one line writer below.
const Fields* findField(const Fields& fields, std::string_view key) {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &*it;
}

const Field::Value* findField(std::span<const Field> fields, std::string_view key) {
    for (const Field& f : fields) {
        if (f.key == key)
            return &f.value;
    }
    return nullptr;
}

bool hasFields(const Fields& fields) {
    return fields.is_object() && !fields.empty();
}

bool hasFields(std::span<const Field> fields) {
    return !fields.empty();
}

template <typename Visit>
void forEachField(const Fields& fields, Visit&& visit) {
    for (const auto& [key, value] : fields.items())
        visit(std::string_view(key), value);
}

template <typename Visit>
void forEachField(std::span<const Field> fields, Visit&& visit) {
    for (const Field& f : fields)
        visit(f.key, f.value);
}

bool appendValue(std::string& out, const Fields& value, base::JsonEscaping esc) {
    return base::appendJson(out, value, esc);
}

// True means that the text was not valid UTF-8 and needs its twin. Only the last branch can return
// it, so appendMember may take the value as a string_view without checking.
bool appendValue(std::string& out, const Field::Value& value, base::JsonEscaping esc) {
    return std::visit(
        [&](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, v);
                out.append(buf, r.ptr);
            } else {
                return base::appendJsonString(out, v, esc);
            }
            return false;
        },
        value);
}

// A member and, when its text is not valid UTF-8, the exact twin beside it.
void appendMember(std::string& out, std::string_view key, const Fields& value,
                  base::JsonEscaping esc) {
    base::appendJsonMemberValue(out, key, value, esc);
}

void appendMember(std::string& out, std::string_view key, const Field::Value& value,
                  base::JsonEscaping esc) {
    if (appendValue(out, value, esc))
        base::appendExactTwin(out, key, std::get<std::string_view>(value), esc);
}

// Lines of one second share their stamp: formatting it was a good part of a short line's cost.
std::string_view stampOf(std::int64_t secs) {
    // A flag is needed beside the number, because second 0 is a valid time and equals the starting
    // value. The returned view points into this thread's buffer and holds until the thread formats
    // another second.
    thread_local bool known = false;
    thread_local std::int64_t knownSecs = 0;
    thread_local IsoTimeBuffer buf;
    thread_local std::string_view text;
    if (!known || knownSecs != secs) {
        text = formatIsoTime(secs, buf);
        knownSecs = secs;
        known = true;
    }
    return text;
}

// Each thread builds its lines in one buffer that keeps its room, so a line costs no allocation.
std::string& lineBuffer() {
    thread_local std::string buf;
    buf.clear();
    return buf;
}

}  // namespace

// With fieldsReplaceEnvelope, a field named like an envelope key gives its value in the envelope's
// place and is left out of the later loop: type "t" with ts "x" and n 1 becomes
// {"v":1,"type":"t","ts":"x","run":"r","n":1}. Without that style it is added as a second ts. The
// keys in isEnvelopeKey must match the four written here, or a field would be lost or doubled.
template <typename List>
void EventWriter::appendLine(std::string& out, std::string_view type, const List& fields) const {
    const auto esc = style_.escaping;
    const bool any = hasFields(fields);
    const bool replacing = style_.fieldsReplaceEnvelope && any;
    auto isEnvelopeKey = [](std::string_view key) {
        return key == "v" || key == "type" || key == "ts" || key == "run";
    };
    const std::size_t begin = out.size();
    auto envelope = [&](const char* key, auto&& writeDefault) {
        // At begin + 1 only the brace has been written, so the first member gets no comma.
        // Counting from begin lets the string hold earlier text.
        if (out.size() > begin + 1)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
        if (const auto* v = replacing ? findField(fields, key) : nullptr)
            appendValue(out, *v, esc);
        else
            writeDefault();
    };
    out += '{';
    envelope("v", [&] { out += '1'; });
    envelope("type", [&] { base::appendJsonString(out, type, esc); });
    envelope("ts", [&] { base::appendJsonString(out, stampOf(clock_()), esc); });
    envelope("run", [&] {
        if (plainRun_) {
            // Letters, digits and "_" only: nothing to escape.
            out += '"';
            out += run_;
            out += '"';
        } else {
            base::appendJsonString(out, run_, esc);
        }
    });
    if (any) {
        forEachField(fields, [&](std::string_view key, const auto& value) {
            if (style_.fieldsReplaceEnvelope && isEnvelopeKey(key))
                return;
            out += ',';
            base::appendJsonString(out, key, esc);
            out += ':';
            appendMember(out, key, value, esc);
        });
    }
    out += "}\n";
}

std::string EventWriter::line(std::string_view type, const Fields& fields) const {
    std::string out;
    out.reserve(160);
    appendLine(out, type, fields);
    return out;
}

std::string EventWriter::flatLine(std::string_view type, std::span<const Field> fields) const {
    std::string out;
    out.reserve(160);
    appendLine(out, type, fields);
    return out;
}

void EventWriter::emit(std::string_view type) {
    emit(type, Fields::object());
}

void EventWriter::emit(std::string_view type, const Fields& fields) {
    std::string& text = lineBuffer();
    appendLine(text, type, fields);
    write(text);
}

void EventWriter::emitFlat(std::string_view type, std::span<const Field> fields) {
    std::string& text = lineBuffer();
    appendLine(text, type, fields);
    write(text);
}

// Outside a burst held_ is empty, because the last Burst empties it under the same lock, so lines
// keep their order. In a burst the lines of every thread are held until they reach kBurstBlock.
// The view then points into held_, which must be cleared only after the write.
void EventWriter::write(std::string_view text) {
    std::lock_guard lock(mu_);
    if (bursts_ > 0) {
        held_ += text;
        if (held_.size() < kBurstBlock)
            return;
        text = held_;
    }
    (void)base::writeAll(fd_, text);  // a closed or full event stream never stops the tool
    if (bursts_ > 0)
        held_.clear();
}

EventWriter::Burst::Burst(EventWriter& writer) : w_(writer) {
    std::lock_guard lock(w_.mu_);
    ++w_.bursts_;
}

// Bursts may overlap: with two open, the first to end lowers the count to 1 and leaves the held
// lines to the other.
EventWriter::Burst::~Burst() {
    std::lock_guard lock(w_.mu_);
    if (--w_.bursts_ > 0 || w_.held_.empty())
        return;
    (void)base::writeAll(w_.fd_, w_.held_);
    w_.held_.clear();
}

}  // namespace tovra::engine
