// The outdated check's lookups: 300 apps looked up in a catalog that takes 100 ms to answer,
// at most 16 requests in flight (the server fails the run if it ever sees more), results in
// the order of the apps. The wall time is set against ceil(300 / 16) x 100 ms, and against
// `xargs -P16 curl` fetching the same 300 addresses from the same server.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/store/core/Catalog.h"
#include "engine/store/core/TaskLocal.h"

namespace {

using namespace tovra::store;
using Clock = std::chrono::steady_clock;

constexpr int kApps = 300;
constexpr int kLimit = 16;
constexpr auto kLatency = std::chrono::milliseconds(100);

class SlowCatalog {
  public:
    SlowCatalog() {
        // More workers than the client may use, so the server is never what limits it.
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        server_.Get("/lookup", [this](const httplib::Request& req, httplib::Response& res) {
            const int now = ++inFlight_;
            if (now > kLimit) {
                std::fprintf(stderr, "server: %d requests in flight, more than %d\n", now, kLimit);
                std::abort();
            }
            for (int seen = most_; now > seen && !most_.compare_exchange_weak(seen, now);)
                ;
            std::this_thread::sleep_for(kLatency);
            const std::string id = req.get_param_value("id");
            --inFlight_;
            res.set_content(R"({"resultCount":1,"results":[{"trackId":)" + id +
                                R"(,"trackName":"App )" + id + R"(","version":"2.0"}]})",
                            "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop that comes before the accept loop runs would be lost: wait for the loop.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~SlowCatalog() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int most() const { return most_; }
    void reset() { most_ = 0; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> inFlight_{0}, most_{0};
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_OutdatedLookups(benchmark::State& state) {
    SlowCatalog catalog;
    auto env = std::make_shared<Environment>(Environment::make(catalog.base()));
    env->lookupAppFromAppID = [](const AppID& id) { return lookup(id, "US"); };
    const TaskLocalScope scope(TaskLocals{env});
    std::vector<AppID> ids;
    for (int i = 0; i < kApps; ++i)
        ids.push_back(AppID::adamID(static_cast<std::uint64_t>(1000 + i)));
    const double bound = std::ceil(double(kApps) / kLimit) * seconds(kLatency);
    double wall = 0;
    for (auto _ : state) {
        catalog.reset();
        const auto start = Clock::now();
        const std::vector<CatalogApp> apps = catalogApps(ids);
        wall = seconds(Clock::now() - start);
        state.SetIterationTime(wall);
        std::fprintf(stderr, "wall %.3f s (bound %.3f s, ratio %.3f), most in flight %d\n", wall,
                     bound, wall / bound, catalog.most());
        if (apps.size() != ids.size()) {
            state.SkipWithError("lookups failed");
            return;
        }
        for (std::size_t i = 0; i < apps.size(); ++i)
            if (apps[i].adamID != ids[i].adam()) {
                state.SkipWithError("results out of input order");
                return;
            }
        if (catalog.most() > kLimit) {
            state.SkipWithError("more than 16 requests in flight");
            return;
        }
    }
    // The same 300 addresses through xargs and curl, 16 at a time.
    const std::string command = "seq 1000 " + std::to_string(1000 + kApps - 1) +
                                " | xargs -P16 -I{} curl -s -o /dev/null '" + catalog.base() +
                                "/lookup?id={}&entity=desktopSoftware&media=software&country=US'";
    catalog.reset();
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    const double curl = seconds(Clock::now() - start);
    std::fprintf(stderr, "xargs -P16 curl: %.3f s (exit %d)\n", curl, rc);
    state.counters["wall_s"] = wall;
    state.counters["bound_s"] = bound;
    state.counters["ratio_to_bound"] = wall / bound;
    state.counters["most_in_flight"] = catalog.most();
    state.counters["xargs_curl_s"] = rc == 0 ? curl : -1;
    if (wall > 1.2 * bound)
        state.SkipWithError("slower than 1.2 x ceil(300/16) x 100 ms");
}
BENCHMARK(BM_OutdatedLookups)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
