// Stops sent in the first milliseconds of a run, through the entry script, as the app sends them
// (SIGINT to the process group).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::engine::early_stop {
namespace {

namespace fs = std::filesystem;

// Each run ends in one of these ways; only the first two are allowed.
enum class End { cancelled, deathBeforeTheEngine, deathAfterOutput, other };

TEST(EngineStop, StopsInTheFirstMillisecondsEndAsStops) {
    base::TempDir dir;
    const fs::path home = dir.path() / "home";
    // Enough cache files that a dry run outlasts the latest stop.
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 50; ++f) {
            fs::create_directories(home / ".cache" / ("app" + std::to_string(d)));
            base::writeFile(home / ".cache" / ("app" + std::to_string(d)) / std::to_string(f), "x");
        }
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                          "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                                          "TOVRA_LOG_DIR=" + (dir.path() / "logs").string()};
    constexpr int kRuns = 20;
    std::map<int, std::map<End, int>> table;
    for (int delayMs : {0, 1, 5, 10, 20}) {
        for (int i = 0; i < kRuns; ++i) {
            base::SpawnOptions s;
            s.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "clean", "--events", "--dry-run"};
            s.environment = env;
            s.err = base::Stdio::null;
            auto child = base::Child::spawn(s);
            ASSERT_TRUE(child.hasValue());
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            child.value().signal(SIGINT);
            std::string out;
            char buf[65536];
            for (ssize_t n; (n = ::read(child.value().stdoutFd(), buf, sizeof buf)) > 0;)
                out.append(buf, static_cast<std::size_t>(n));
            auto status = child.value().wait();
            ASSERT_TRUE(status.hasValue());
            End end = End::other;
            if (!status.value().exited()) {
                if (status.value().signal == SIGINT)
                    end = out.empty() ? End::deathBeforeTheEngine : End::deathAfterOutput;
            } else if (status.value().code == 130) {
                std::string last;
                std::istringstream in(out);
                for (std::string line; std::getline(in, line);)
                    last = line;
                const auto summary = nlohmann::json::parse(last, nullptr, false);
                if (summary.is_object() && summary["type"] == "summary" &&
                    summary["cancelled"] == true)
                    end = End::cancelled;
            }
            ++table[delayMs][end];
        }
    }
    // Only a stop that lands before the engine's first instruction (bash starting, the program
    // loading) can still end the process; the app reads that as the stop it asked for.
    for (const auto& [delay, ends] : table) {
        auto count = [&](End e) { return ends.count(e) ? ends.at(e) : 0; };
        std::cout << "stop at " << delay << " ms: cancelled with 130: " << count(End::cancelled)
                  << ", ended by the signal before the engine ran: "
                  << count(End::deathBeforeTheEngine) << "\n";
        EXPECT_EQ(count(End::deathAfterOutput), 0) << delay;
        EXPECT_EQ(count(End::other), 0) << delay;
    }
}

}  // namespace
}  // namespace tovra::engine::early_stop
