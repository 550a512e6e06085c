// Run by the tests as a real child process.
//   emit <path>  one `item` event through the environment's event sink
//   stop         `start`, then waits for SIGINT/SIGTERM, `summary`, exit 130

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/common/StopSignals.h"

using namespace tovra::engine;

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "emit") == 0) {
        EventWriter::fromEnvironment().emit("item", {{"path", argv[2]}});
        return exit_status::ok;
    }
    if (argc == 2 && std::strcmp(argv[1], "stop") == 0) {
        auto& stop = StopSignals::install();
        auto events = EventWriter::fromEnvironment();
        events.emit("start", {{"command", "probe"}});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop.stopRequested() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        events.emit("summary", {{"cancelled", stop.stopRequested()}, {"signal", stop.signal()}});
        return stop.stopRequested() ? exit_status::interrupted : exit_status::failure;
    }
    return exit_status::usage;
}
