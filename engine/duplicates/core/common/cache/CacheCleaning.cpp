/*
 * Decides whether a cache file is due for pruning and records when it was last pruned, and also
 * formats file sizes for display. The public functions look up the cache folder and the clock,
 * then hand both to the variants that take them as arguments. Both variants load the same JSON
 * record through one strict reader. The check never writes, so a caller that prunes has to call
 * the update afterwards or the next check will again say that cleaning is due. Every doubt about
 * the record is settled in favour of cleaning.
 */
#include "engine/duplicates/core/common/cache/CacheCleaning.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "base/AtomicFile.h"
#include "engine/duplicates/core/common/ConfigCachePath.h"
#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/cache/StrictJson.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCleaningLog = "tovra_finder_core::common::cache::cleaning";

// A clock set before 1970 gives a negative count, which would become a huge number as an unsigned
// value, so it is clamped to 0.
uint64_t now_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

// Reads the record strictly; nothing when the file is missing or unreadable, and nothing with
// `parse_error` set when its content does not have the expected shape.
std::optional<CleaningTimestamps> read_record(const fs::path& file, std::string& parse_error) {
    auto text = base::readRegularFile(file);
    // Text that is not UTF-8 is handled like a missing file: parse_error stays empty, so the
    // callers log no parse failure for it.
    if (!text || !is_valid_utf8(*text)) {
        return std::nullopt;
    }
    try {
        nlohmann::json root = parse_strict_json(std::string_view(*text));
        if (!root.is_object() || !root.contains("timestamps") || !root["timestamps"].is_array()) {
            throw std::runtime_error("expected an object with a \"timestamps\" array");
        }
        CleaningTimestamps record;
        for (const nlohmann::json& item : root["timestamps"]) {
            // One bad item rejects the whole record, not just itself. The unsigned test refuses
            // negative numbers and fractions, so -5 and 1.0 both end in the catch below.
            if (!item.is_object() || !item.contains("cache_file_name") ||
                !item.contains("last_cleaned_timestamp") || !item["cache_file_name"].is_string() ||
                !item["last_cleaned_timestamp"].is_number_unsigned()) {
                throw std::runtime_error("invalid cleaning timestamp record " + item.dump());
            }
            record.timestamps.push_back({item["cache_file_name"].get<std::string>(),
                                         item["last_cleaned_timestamp"].get<uint64_t>()});
        }
        return record;
    } catch (const std::exception& error) {
        parse_error = error.what();
        return std::nullopt;
    }
}

}  // namespace

bool should_clean_cache_in(const fs::path& cache_folder, std::string_view cache_file_name,
                           uint64_t now) {
    fs::path file = cache_folder / CLEANING_TIMESTAMPS_FILE;
    std::string parse_error;
    auto record = read_record(file, parse_error);
    // An empty parse_error means there was no usable text to parse, as on a first run, and that is
    // not worth an error line. Cleaning is due either way.
    if (!record) {
        if (!parse_error.empty()) {
            log_line(LogLevel::Error, kCleaningLog,
                     "Failed to parse cleaning timestamps file \"" + lossy_text(file) +
                         "\" while processing cache file \"" + std::string(cache_file_name) +
                         "\" - " + parse_error);
        }
        return true;
    }
    for (const SingleCleaningTimestamp& entry : record->timestamps) {
        if (entry.cache_file_name != cache_file_name) {
            continue;
        }
        // A timestamp ahead of the clock counts as 0 seconds ago, since the plain subtraction
        // would wrap to a huge value and force a cleaning. With a last cleaning at 1000, a now of
        // 605800 gives exactly 604800, which is already due, while 605799 is not.
        uint64_t elapsed =
            now > entry.last_cleaned_timestamp ? now - entry.last_cleaned_timestamp : 0;
        bool due = elapsed >= CACHE_CLEANING_INTERVAL_SECONDS;
        if (log_enabled(LogLevel::Debug)) {
            log_line(LogLevel::Debug, kCleaningLog,
                     "Last cleaning for " + entry.cache_file_name + " was " +
                         std::to_string(elapsed) + " seconds ago, which " +
                         (due ? "exceeds" : "is less than") + " the configured interval of " +
                         std::to_string(CACHE_CLEANING_INTERVAL_SECONDS) + " seconds. " +
                         (due ? "Proceeding with cleaning." : "Skipping cleaning."));
        }
        // The first entry with this name decides. The update also changes only the first match, so
        // the two agree even if the file lists a name twice.
        return due;
    }
    log_line(LogLevel::Debug, kCleaningLog,
             "No cleaning timestamp found for " + std::string(cache_file_name) +
                 ", cache cleaning should run");
    return true;
}

void update_cleaning_timestamp_in(const fs::path& cache_folder, std::string_view cache_file_name,
                                  uint64_t now) {
    fs::path file = cache_folder / CLEANING_TIMESTAMPS_FILE;
    std::string parse_error;
    // A record that cannot be read is replaced by an empty one, so the write below keeps only the
    // current cache's entry and the other caches become due at their next check.
    CleaningTimestamps record = read_record(file, parse_error).value_or(CleaningTimestamps{});
    if (!parse_error.empty()) {
        log_line(LogLevel::Error, kCleaningLog,
                 "Failed to parse cleaning timestamps file \"" + lossy_text(file) +
                     "\" content - " + parse_error);
    }
    bool found = false;
    for (SingleCleaningTimestamp& entry : record.timestamps) {
        if (entry.cache_file_name == cache_file_name) {
            entry.last_cleaned_timestamp = now;
            found = true;
            break;
        }
    }
    if (!found) {
        record.timestamps.push_back({std::string(cache_file_name), now});
    }
    std::string text;
    try {
        nlohmann::ordered_json root;
        root["timestamps"] = nlohmann::ordered_json::array();
        for (const SingleCleaningTimestamp& entry : record.timestamps) {
            nlohmann::ordered_json item;
            item["cache_file_name"] = entry.cache_file_name;
            item["last_cleaned_timestamp"] = entry.last_cleaned_timestamp;
            root["timestamps"].push_back(std::move(item));
        }
        // dump throws when a string is not valid UTF-8, which a new cache_file_name could be.
        // Returning from the catch leaves the file on disk as it was.
        text = root.dump(2);
    } catch (const std::exception&) {
        log_line(LogLevel::Error, kCleaningLog, "Failed to serialize cleaning timestamps");
        return;
    }
    // A failure is only logged; the caller gets no sign that the new timestamp was not stored.
    if (auto written = base::writeFileAtomically(file, text, 0600); !written) {
        log_line(LogLevel::Error, kCleaningLog,
                 "Failed to write cleaning timestamps to file " + lossy_text(file) + ": " +
                     written.error().message());
    }
}

bool should_clean_cache(std::string_view cache_file_name) {
    auto folders = get_config_cache_path();
    if (!folders) {
        return true;
    }
    return should_clean_cache_in(folders->cache_folder, cache_file_name, now_seconds());
}

void update_cleaning_timestamp(std::string_view cache_file_name) {
    auto folders = get_config_cache_path();
    if (!folders) {
        return;
    }
    update_cleaning_timestamp_in(folders->cache_folder, cache_file_name, now_seconds());
}

std::string format_binary_size(uint64_t bytes) {
    static constexpr const char* units[] = {"B",   "KiB", "MiB", "GiB", "TiB",
                                            "PiB", "EiB", "ZiB", "YiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The loop leaves value below 1024, because even the largest 64-bit count stops at 16 EiB.
    // That also makes the cast to uint64_t below valid, which it would not be for a double of
    // 2^64.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char buf[64];
    // Whole values print without decimals: 1024 gives "1 KiB", while 1536 becomes 1.5 and gives
    // "1.50 KiB". Rounding happens after the unit is chosen, so 1048575 bytes print as "1024.00
    // KiB".
    if (value == static_cast<double>(static_cast<uint64_t>(value))) {
        std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(value),
                      units[unit]);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f %s", value, units[unit]);
    }
    return buf;
}

std::string get_cache_size(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return "<unknown size>";
    }
    return format_binary_size(static_cast<uint64_t>(st.st_size));
}

}  // namespace tovra::finder
