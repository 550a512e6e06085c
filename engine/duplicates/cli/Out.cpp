/*
 * Routes the tool's report data, error text and event lines. init takes effect once and must come
 * before other threads start: it moves the real standard output to a private descriptor and points
 * descriptor 1 at standard error, so stray prints do not mix with the data. From then on data and
 * emit write under locks, and events share the data stream when no event descriptor could be
 * taken. Data and events sent before init are dropped, while error needs no setup.
 */
#include "engine/duplicates/cli/Out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "engine/common/EventWriter.h"

namespace tovra::duplicates::out {
namespace {

enum class Sink { none, fd, data };

struct Streams {
    std::mutex dataLock;
    int dataFd = -1;  // -1: the process's buffered standard output
    std::mutex eventLock;
    Sink events = Sink::none;
    int eventFd = -1;
    std::unique_ptr<engine::EventWriter> lines;  // builds lines; never writes itself
};

std::once_flag initOnce;
Streams* streams = nullptr;  // set once before any other thread exists

// The caller must hold dataLock.
void writeData(Streams& s, std::string_view text) {
    if (s.dataFd >= 0)
        (void)base::writeAll(s.dataFd, text);  // a closed stream never stops the tool
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void init(bool events, std::string run) {
    std::call_once(initOnce, [&] {
        auto s = std::make_unique<Streams>();
        int dataFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (dataFd >= 0) {
            s->dataFd = dataFd;
            // Text already buffered has to leave before descriptor 1 is redirected, or it would
            // end up on standard error.
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        }
        if (events) {
            const char* ready = std::getenv("TOVRA_EVENTS_FD_READY");
            int fd3 = -1;
            if (ready && std::strcmp(ready, "1") == 0 && ::fcntl(3, F_GETFD) != -1) {
                fd3 = ::fcntl(3, F_DUPFD_CLOEXEC, 3);
            }
            s->events = fd3 >= 0 ? Sink::fd : Sink::data;
            s->eventFd = fd3;
        }
        s->lines = std::make_unique<engine::EventWriter>(
            -1, std::move(run),
            engine::EventStyle{base::JsonEscaping::standard, /*fieldsReplaceEnvelope=*/true});
        // Published last, so a call that finds the pointer set also finds the fields filled.
        streams = s.release();  // lives until the process ends, like the descriptors
    });
}

void data(std::string_view text) {
    if (!streams)
        return;
    std::lock_guard lock(streams->dataLock);
    writeData(*streams, text);
}

void error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void data_flush() {
    if (!streams)
        return;
    std::lock_guard lock(streams->dataLock);
    // The private descriptor is written without stdio, so only the fallback has a buffer to flush.
    if (streams->dataFd < 0)
        std::fflush(stdout);
}

void emit(std::string_view type, const nlohmann::ordered_json& fields) {
    if (!streams || streams->events == Sink::none)
        return;
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    // Fields that are not an object, such as null, are replaced by an empty one.
    std::string line = streams->lines->line(type, fields.is_object() ? fields : empty);
    std::lock_guard lock(streams->eventLock);
    if (streams->events == Sink::fd) {
        (void)base::writeAll(streams->eventFd, line);
    } else {
        // The data lock is taken inside the event lock, never the other way round.
        std::lock_guard dataLock(streams->dataLock);
        writeData(*streams, line);
        if (streams->dataFd < 0)
            std::fflush(stdout);
    }
}

bool events_on() {
    return streams && streams->events != Sink::none;
}

std::string run_id() {
    return streams ? streams->lines->run() : "r_0";
}

}  // namespace tovra::duplicates::out
