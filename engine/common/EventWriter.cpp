#include "engine/common/EventWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "base/RunId.h"
#include "engine/common/IsoTime.h"

namespace tovra::engine {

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
    plainRun_ = base::isValidRunId(run_);
}

EventWriter EventWriter::fromEnvironment(EventStyle style) {
    return EventWriter(eventsOutputFd(), base::runIdFromEnvironment(), style);
}

std::string EventWriter::line(std::string_view type, const Fields& fields) const {
    const auto esc = style_.escaping;
    const bool hasFields = fields.is_object() && !fields.empty();
    auto replaced = [&](const char* key) -> const Fields* {
        if (!style_.fieldsReplaceEnvelope || !hasFields)
            return nullptr;
        auto it = fields.find(key);
        return it == fields.end() ? nullptr : &*it;
    };

    std::string out;
    out.reserve(160);
    auto envelope = [&](const char* key, auto&& writeDefault) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
        if (const Fields* v = replaced(key))
            base::appendJson(out, *v, esc);
        else
            writeDefault();
    };
    out += '{';
    envelope("v", [&] { out += '1'; });
    envelope("type", [&] { base::appendJsonString(out, type, esc); });
    envelope("ts", [&] { base::appendJsonString(out, isoTime(clock_()), esc); });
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
    if (hasFields) {
        for (const auto& [key, value] : fields.items()) {
            if (style_.fieldsReplaceEnvelope &&
                (key == "v" || key == "type" || key == "ts" || key == "run")) {
                continue;
            }
            out += ',';
            base::appendJsonString(out, key, esc);
            out += ':';
            base::appendJson(out, value, esc);
        }
    }
    out += "}\n";
    return out;
}

void EventWriter::emit(std::string_view type) {
    emit(type, Fields::object());
}

void EventWriter::emit(std::string_view type, const Fields& fields) {
    std::string text = line(type, fields);
    std::lock_guard lock(mu_);
    if (bursts_ > 0) {
        held_ += text;
        if (held_.size() < kBurstBlock)
            return;
        text.swap(held_);
        held_.clear();
    }
    (void)base::writeAll(fd_, text);  // a closed or full event stream never stops the tool
}

EventWriter::Burst::Burst(EventWriter& writer) : w_(writer) {
    std::lock_guard lock(w_.mu_);
    ++w_.bursts_;
}

EventWriter::Burst::~Burst() {
    std::lock_guard lock(w_.mu_);
    if (--w_.bursts_ > 0 || w_.held_.empty())
        return;
    (void)base::writeAll(w_.fd_, w_.held_);
    w_.held_.clear();
}

}  // namespace tovra::engine
