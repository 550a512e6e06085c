/*
 * Runs one search through the finder and turns its raw groups into the result the reports read.
 * While the search works, a second thread passes its progress on, and that thread is joined before
 * the raw result is touched. The finder's lists are then sorted, the named folders that were not
 * searched get their reasons, and the groups are finished in parallel, filtered, ordered and
 * named. A separate function shortens paths for display.
 */
#include "engine/duplicates/cli/Scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/duplicates/cli/FinderSearch.h"
#include "engine/duplicates/cli/KeepOrder.h"
#include "engine/duplicates/cli/Progress.h"
#include "engine/duplicates/cli/Rules.h"
#include "engine/duplicates/cli/Text.h"
#include "engine/duplicates/core/common/Cloud.h"
#include "engine/duplicates/core/common/ConfigCachePath.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/helpers/ProgressData.h"

namespace tovra::duplicates::scan {
namespace fs = std::filesystem;

void prepare_finder() {
    finder::threads::set_number_of_threads(0);
    (void)finder::set_config_cache_path("finder", "finder");
}

ScanResult run(const ScanOptions& options, const CancelFlag& stop, bool debug) {
    const std::string section = options.images ? "duplicates_images" : "duplicates_files";
    RawSearch raw;
    const auto started = std::chrono::steady_clock::now();
    {
        auto channel = finder::ProgressChannel::make();
        std::thread relay;
        try {
            relay = std::thread([&] { forward_progress(channel.receiver, section); });
        } catch (const std::system_error&) {
            // Without the relay the scan still runs, only without progress events.
        }
        {
            // Moving the sender into this inner block destroys it as soon as the search returns. A
            // relay that waits for the channel to end would hold up the join below if the sender
            // were still alive.
            finder::ProgressSender sender = std::move(channel.sender);
            raw = search_with_finder(options, stop, sender);
        }
        if (relay.joinable())
            relay.join();
    }
    if (debug) {
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "tovra-duplicates: %s scan took %.2fs\n",
                     options.images ? "images" : "files", secs);
    }

    ScanResult result;
    result.cancelled = raw.stopped;
    result.not_compared = std::move(raw.not_compared);
    result.unreadable = std::move(raw.unreadable);
    std::sort(result.unreadable.begin(), result.unreadable.end());
    result.uncompared = std::move(raw.uncompared);
    std::sort(result.uncompared.begin(), result.uncompared.end());
    // The report's list of what was not compared names each such picture once.
    for (const auto& [path, why] : result.uncompared) {
        // Entries are free text, so a picture counts as listed when its path occurs anywhere in
        // one. Entries added by this loop are searched too.
        const std::string text = pathText(path);
        if (std::none_of(result.not_compared.begin(), result.not_compared.end(),
                         [&](const std::string& t) { return t.find(text) != std::string::npos; }))
            result.not_compared.push_back(text + ": " + why);
    }
    for (const auto& folder : options.folders) {
        if (auto reason = rules::left_out_reason(folder, options.home, options.excludes))
            result.left_out.push_back({folder, std::move(*reason)});
    }
    // Groups are finished side by side: on a tree of many copies this is the longest step
    // between the hashing and the report.
    const auto places = keep_places(options.home);
    // Each task writes its own slot, so no lock is needed and the order stays that of the raw
    // groups. A slot left empty is a group that finish_group returned nothing for, and the loop
    // below drops it.
    std::vector<std::optional<Group>> finished(raw.groups.size());
    finder::threads::parallel_for_each_index(raw.groups.size(), 64, [&](std::size_t i) {
        finished[i] = finish_group(std::move(raw.groups[i]), options, places);
        return true;
    });
    for (auto& group : finished) {
        if (group) {
            result.groups.push_back(std::move(*group));
        }
    }
    order_and_name(result.groups);
    result.skipped = finder::cloud::take_cloud_skipped();
    return result;
}

// Works on whole components: with home /home/ann, /home/ann//Docs/a.txt gives ~/Docs/a.txt, while
// /home/anna/a.txt stays whole. The home folder itself gives ~ alone.
std::string display_path(const fs::path& path, const fs::path& home) {
    if (!pathStartsWith(path, home))
        return pathText(path);
    auto all = pathComponents(path.native());
    auto base = pathComponents(home.native());
    if (all.size() == base.size())
        return "~";
    std::string rest;
    for (std::size_t i = base.size(); i < all.size(); ++i) {
        if (!rest.empty())
            rest += '/';
        rest += all[i];
    }
    return "~/" + lossyUtf8(rest);
}

}  // namespace tovra::duplicates::scan
