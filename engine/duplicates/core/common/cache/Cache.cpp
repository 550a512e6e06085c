/*
 * The part of the cache layer that does not depend on the record type, called by the load and save
 * templates. A load opens the files, decides whether to prune, filters the decoded entries,
 * records the pruning and reports the counts; a save opens its targets and reports success or
 * failure. User-facing texts collect in the caller's Messages, while details go to the log.
 */
#include "engine/duplicates/core/common/cache/Cache.h"

#include <sys/stat.h>

#include "engine/duplicates/core/common/Diagnostics.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/common/cache/CacheCleaning.h"
#include "engine/duplicates/core/common/cache/StrictJson.h"
#include "engine/duplicates/core/helpers/Log.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"

namespace tovra::finder::cache_detail {

namespace {
constexpr std::string_view kCacheLog = "tovra_finder_core::common::cache";

std::string elapsed_since(std::chrono::steady_clock::time_point start) {
    return format_duration(std::chrono::steady_clock::now() - start);
}
}  // namespace

void debug(std::string_view line) {
    log_line(LogLevel::Debug, kCacheLog, line);
}

nlohmann::ordered_json parse_json_cache(std::FILE* file) {
    return parse_strict_json(file);
}

std::optional<OpenedCacheFiles> open_for_load(std::string_view cache_file_name) {
    // The JSON file is requested too, since a load falls back to it when there is no binary one.
    std::vector<std::string> ignored;  // loading reports no open failures
    return open_cache_folder(cache_file_name, false, true, ignored);
}

// Returns one flag per key, with `validity` parallel to `keys`. An entry is dropped when the
// search found its file with other values, say 120 bytes now against 100 cached. A file the search
// did not find is no reason to drop it, so results from other folders survive.
std::vector<char> outdated_filter(const std::vector<std::string>& keys,
                                  const std::vector<Validity>& validity, const SearchLookup& lookup,
                                  bool prune) {
    // Chars, not vector<bool>: tasks write neighbouring flags at the same time, and packed bits
    // would share a byte.
    std::vector<char> keep(keys.size(), 0);
    threads::parallel_for_each_index(keys.size(), 256, [&](std::size_t i) {
        // The lookup runs on several pool threads at once, so it must allow concurrent calls.
        if (auto found = lookup(keys[i]); found && *found != validity[i]) {
            // The flag stays 0. Returning false instead would stop the whole map and drop the
            // entries not yet reached.
            return true;  // the file changed since it was cached
        }
        if (prune) {
            struct stat st {};
            // Any stat failure drops the entry, not only a missing file; this costs one system
            // call per entry that got this far.
            keep[i] = ::stat(keys[i].c_str(), &st) == 0;
        } else {
            keep[i] = 1;
        }
        return true;
    });
    return keep;
}

bool should_prune(std::string_view cache_file_name, bool prune_allowed, std::size_t decoded,
                  Messages&) {
    // Asked even when pruning is not allowed, because the log line shows both answers.
    bool due = should_clean_cache(cache_file_name);
    bool prune = prune_allowed && due;
    if (log_enabled(LogLevel::Debug)) {
        debug(std::string("Starting removing outdated cache entries (removing non existent files "
                          "from cache - ") +
              (prune_allowed ? "true" : "false") + ", should_clean - " + (due ? "true" : "false") +
              ", entries number - " + std::to_string(decoded) + ")");
    }
    return prune;
}

// Called after the filter with should_prune's answer, so a load that skipped pruning does not
// count as a cleaning.
void after_prune(std::string_view cache_file_name, bool pruned) {
    if (pruned) {
        update_cleaning_timestamp(cache_file_name);
    }
}

// Both forms warn the user, but a bad JSON file is logged only at debug level and a bad binary one
// as an error.
void report_load_failure(Messages& messages, bool json, const std::filesystem::path& path,
                         const std::string& reason) {
    messages.warnings.push_back(flc(
        json ? "core_failed_to_load_data_from_json_cache" : "core_failed_to_load_data_from_cache",
        {{"file", lossy_text(path)}, {"reason", reason}}));
    log_line(json ? LogLevel::Debug : LogLevel::Error, kCacheLog,
             "Failed to load cache from file " + lossy_text(path) + " - " + reason);
}

void report_loaded(Messages& messages, std::string_view cache_file_name,
                   const std::filesystem::path& read_path, std::size_t kept, std::size_t removed,
                   std::size_t decoded, std::chrono::steady_clock::time_point start) {
    messages.infos.push_back(
        flc("core_properly_loaded_cache_entries", {{"count", std::to_string(kept)}}));
    // The guard also spares the cache size query when nobody would see it.
    if (log_enabled(LogLevel::Debug)) {
        debug("Completed removing outdated cache entries, removed " + std::to_string(removed) +
              " out of all " + std::to_string(decoded) + " entries");
        debug("Loaded cache from file " + std::string(cache_file_name) +
              " (or json alternative) - " + std::to_string(kept) + " results - size " +
              get_cache_size(read_path));
        debug("load_cache_from_file_generalized: Done in " + elapsed_since(start));
    }
}

// Opening problems are returned as warnings beside the files, so the caller can still show them
// when `files` is empty.
SaveTarget open_for_save(std::string_view cache_file_name, bool save_json) {
    SaveTarget target;
    target.files = open_cache_folder(cache_file_name, true, save_json, target.messages.warnings);
    return target;
}

void report_save_failure(Messages& messages, const std::filesystem::path& path,
                         const std::string& reason) {
    messages.warnings.push_back(flc("core_failed_to_write_data_to_cache",
                                    {{"file", lossy_text(path)}, {"reason", reason}}));
    debug("Failed to save cache to file \"" + lossy_text(path) + "\" - " + reason);
}

void report_saved(Messages& messages, std::string_view cache_file_name, std::size_t count,
                  std::chrono::steady_clock::time_point start) {
    messages.infos.push_back(
        flc("core_properly_saved_cache_entries", {{"count", std::to_string(count)}}));
    if (log_enabled(LogLevel::Debug)) {
        debug("Properly saved to file " + std::string(cache_file_name) + " " +
              std::to_string(count) + " cache entries.");
        debug("save_cache_to_file_generalized: Done in " + elapsed_since(start));
    }
}

std::string dump_json_compact(const nlohmann::ordered_json& value) {
    // dump() throws on strings that are not UTF-8; the save template leaves out records with such
    // paths beforehand.
    return value.dump();
}

}  // namespace tovra::finder::cache_detail
