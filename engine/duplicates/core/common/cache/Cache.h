#pragma once

// The generic hash-cache layer: reads a cache file (binary form, or its JSON twin when only that
// opens), drops entries that no longer match the files on disk, splits a search's files into
// cached and still-to-compute, and writes merged results back.
//
// A record type T needs `path`, `size` and `modified_date` members, the binary codec functions of
// CacheCodec.h and nlohmann's to_json/from_json. Include this header only in .cpp files: it pulls
// in nlohmann/json.hpp.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/duplicates/core/common/ConfigCachePath.h"
#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/ToolData.h"
#include "engine/duplicates/core/common/cache/CacheCodec.h"
#include "engine/duplicates/core/helpers/Log.h"
#include "engine/duplicates/core/helpers/Messages.h"

namespace tovra::finder {

template <typename T>
using SizeMap = std::map<uint64_t, std::vector<T>>;
template <typename T>
using PathMap = std::map<std::string, T>;

template <typename T>
concept CacheRecord = ResultEntry<T> &&
    requires(CacheWriter& w, CacheReader& r, T& t, const T& ct, nlohmann::ordered_json& j) {
    cache_encode(w, ct);
    cache_decode(r, t);
    to_json(j, ct);
    from_json(std::as_const(j), t);
};

// A file is keyed by its path's exact bytes: a repaired text would give `raw\xe9` the record of
// a file really named `raw\xef\xbf\xbd`. The stored records are UTF-8 text, so a file whose name
// is not is never found there; it is left uncached (see cacheable).
inline std::string entry_key(const std::filesystem::path& path) {
    return path.native();
}
// Paths kept as text need no path object (which splits itself into components) to make a key.
inline const std::string& entry_key(const std::string& path) {
    return path;
}
inline bool cacheable(const std::filesystem::path& path) {
    return is_valid_utf8(path.native());
}
inline bool cacheable(const std::string& path) {
    return is_valid_utf8(path);
}

namespace cache_detail {

// What must still match for a stored result to stand for a file. Records that carry a FileStamp
// (device, inode, nanosecond times) are compared on it too; the others on size and whole seconds.
struct Validity {
    uint64_t size = 0;
    uint64_t modified_date = 0;
    FileStamp stamp;
    bool operator==(const Validity&) const = default;
};

template <typename T>
Validity validity_of(const T& entry) {
    if constexpr (requires { entry.stamp; }) {
        return {entry.size, entry.modified_date, entry.stamp};
    } else {
        return {entry.size, entry.modified_date, {}};
    }
}

// The validity of a search's file by key, or nothing when the search did not find it.
using SearchLookup = std::function<std::optional<Validity>(const std::string&)>;

// Parses a JSON cache file strictly: whitespace only after the array, no key twice in an object.
nlohmann::ordered_json parse_json_cache(std::FILE* file);

std::optional<OpenedCacheFiles> open_for_load(std::string_view cache_file_name);

// Which decoded entries survive: same size and date as the search's file (when it has one), and,
// when pruning runs, a readable file on disk. Runs on the pool; keeps the list's order.
std::vector<char> outdated_filter(const std::vector<std::string>& keys,
                                  const std::vector<Validity>& validity, const SearchLookup& lookup,
                                  bool prune);

bool should_prune(std::string_view cache_file_name, bool prune_allowed, std::size_t decoded,
                  Messages& messages);
void after_prune(std::string_view cache_file_name, bool pruned);
void report_load_failure(Messages& messages, bool json, const std::filesystem::path& path,
                         const std::string& reason);
void report_loaded(Messages& messages, std::string_view cache_file_name,
                   const std::filesystem::path& read_path, std::size_t kept, std::size_t removed,
                   std::size_t decoded, std::chrono::steady_clock::time_point start);
void debug(std::string_view line);

// Save helpers: the size check, the commit of the written files and the messages.
struct SaveTarget {
    std::optional<OpenedCacheFiles> files;
    Messages messages;
};
SaveTarget open_for_save(std::string_view cache_file_name, bool save_json);
void report_save_failure(Messages& messages, const std::filesystem::path& path,
                         const std::string& reason);
void report_saved(Messages& messages, std::string_view cache_file_name, std::size_t count,
                  std::chrono::steady_clock::time_point start);
std::string dump_json_compact(const nlohmann::ordered_json& value);

}  // namespace cache_detail

// Reads the named cache file and drops outdated entries. Returns the messages and, when a file was
// read, the kept entries in file order.
template <CacheRecord T>
std::pair<Messages, std::optional<std::vector<T>>> load_cache_from_file_generalized(
    std::string_view cache_file_name, bool prune_allowed,
    const cache_detail::SearchLookup& lookup) {
    using namespace cache_detail;
    Messages messages;
    auto start = std::chrono::steady_clock::now();
    debug("load_cache_from_file_generalized");
    std::optional<OpenedCacheFiles> files = open_for_load(cache_file_name);
    if (!files) {
        debug("Failed to load cache from file " + std::string(cache_file_name) +
              " because not exists");
        return {std::move(messages), std::nullopt};
    }
    std::vector<T> decoded;
    std::filesystem::path read_path;
    try {
        if (files->binary) {
            read_path = files->binary_path;
            CacheReader reader(files->binary.get());
            uint64_t count = reader.varint();
            for (uint64_t i = 0; i < count; ++i) {
                T entry{};
                cache_decode(reader, entry);
                decoded.push_back(std::move(entry));
            }
        } else {
            read_path = files->json_path;
            nlohmann::ordered_json array = parse_json_cache(files->json.get());
            if (!array.is_array()) {
                throw CacheCodecError("the JSON cache is not an array");
            }
            decoded.reserve(array.size());
            for (const nlohmann::ordered_json& item : array) {
                decoded.push_back(item.get<T>());
            }
        }
    } catch (const std::exception& error) {
        report_load_failure(messages, !files->binary, read_path, error.what());
        return {std::move(messages), std::nullopt};
    }

    bool prune = should_prune(cache_file_name, prune_allowed, decoded.size(), messages);
    std::vector<std::string> keys;
    std::vector<Validity> validity;
    keys.reserve(decoded.size());
    validity.reserve(decoded.size());
    for (const T& entry : decoded) {
        keys.push_back(entry_key(entry.path));
        validity.push_back(validity_of(entry));
    }
    std::vector<char> keep = outdated_filter(keys, validity, lookup, prune);
    std::vector<T> kept;
    kept.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (keep[i]) {
            kept.push_back(std::move(decoded[i]));
        }
    }
    after_prune(cache_file_name, prune);
    report_loaded(messages, cache_file_name, read_path, kept.size(), decoded.size() - kept.size(),
                  decoded.size(), start);
    return {std::move(messages), std::move(kept)};
}

template <CacheRecord T>
std::pair<Messages, std::optional<SizeMap<T>>> load_cache_from_file_generalized_by_size(
    std::string_view cache_file_name, bool prune_allowed, const SizeMap<T>& search) {
    // Keyed by views of the search's own path bytes. Built at the first question: a missing or
    // empty cache file, the common case on a first run, asks none, and a million files' index is
    // not small.
    std::unordered_map<std::string_view, cache_detail::Validity> lookup;
    std::once_flag built;
    auto build = [&] {
        for (const auto& [size, entries] : search) {
            for (const T& entry : entries) {
                cache_detail::Validity v = cache_detail::validity_of(entry);
                v.size = size;
                if constexpr (std::is_same_v<std::decay_t<decltype(entry.path)>, std::string>) {
                    lookup[std::string_view(entry.path)] = v;
                } else {
                    lookup[std::string_view(entry.path.native())] = v;
                }
            }
        }
    };
    auto [messages, list] = load_cache_from_file_generalized<T>(
        cache_file_name, prune_allowed,
        [&](const std::string& key) -> std::optional<cache_detail::Validity> {
            std::call_once(built, build);
            auto it = lookup.find(key);
            if (it == lookup.end()) {
                return std::nullopt;
            }
            return it->second;
        });
    if (!list) {
        return {std::move(messages), std::nullopt};
    }
    SizeMap<T> map;
    for (T& entry : *list) {
        uint64_t size = entry.size;
        map[size].push_back(std::move(entry));
    }
    return {std::move(messages), std::move(map)};
}

template <CacheRecord T>
std::pair<Messages, std::optional<PathMap<T>>> load_cache_from_file_generalized_by_path(
    std::string_view cache_file_name, bool prune_allowed, const PathMap<T>& search) {
    auto [messages, list] = load_cache_from_file_generalized<T>(
        cache_file_name, prune_allowed,
        [&](const std::string& key) -> std::optional<cache_detail::Validity> {
            auto it = search.find(key);
            if (it == search.end()) {
                return std::nullopt;
            }
            return cache_detail::validity_of(it->second);
        });
    if (!list) {
        return {std::move(messages), std::nullopt};
    }
    PathMap<T> map;
    for (T& entry : *list) {
        std::string key = entry_key(entry.path);
        map.insert_or_assign(std::move(key), std::move(entry));  // the later entry wins
    }
    return {std::move(messages), std::move(map)};
}

// (loaded, cached, to_check). With `use_cache` off nothing is read and every file is to check.
template <CacheRecord T>
std::tuple<SizeMap<T>, SizeMap<T>, SizeMap<T>> load_and_split_cache_generalized_by_size(
    std::string_view cache_file_name, bool use_cache, SizeMap<T> files, CommonToolData& tool) {
    if (!use_cache) {
        return {SizeMap<T>{}, SizeMap<T>{}, std::move(files)};
    }
    auto [messages, loaded_opt] = load_cache_from_file_generalized_by_size<T>(
        cache_file_name, tool.prune_vanished_cache_entries, files);
    tool.messages.extend_with_another_messages(std::move(messages));
    SizeMap<T> loaded = loaded_opt ? std::move(*loaded_opt) : SizeMap<T>{};
    cache_detail::debug("load_cache - Starting to check for differences");
    SizeMap<T> cached;
    SizeMap<T> to_check;
    for (auto& [size, group] : files) {
        auto found = loaded.find(size);
        if (found == loaded.end()) {
            auto& list = to_check[size];
            if (list.empty()) {
                list = std::move(group);  // the whole group, without a copy of its records
            } else {
                list.insert(list.end(), std::make_move_iterator(group.begin()),
                            std::make_move_iterator(group.end()));
            }
            continue;
        }
        std::unordered_map<std::string, T> by_path;
        for (const T& entry : found->second) {
            by_path.insert_or_assign(entry_key(entry.path), entry);
        }
        for (T& entry : group) {
            auto hit = by_path.find(entry_key(entry.path));
            if (hit != by_path.end()) {
                // The search's own record with the stored digest: what the walk saw now (its
                // link count among it) stays.
                entry.hash = std::move(hit->second.hash);
                cached[size].push_back(std::move(entry));
                by_path.erase(hit);
            } else {
                to_check[size].push_back(std::move(entry));
            }
        }
    }
    if (log_enabled(LogLevel::Debug)) {
        auto totals = [](const SizeMap<T>& map) {
            std::pair<uint64_t, uint64_t> t{0, 0};
            for (const auto& [size, list] : map) {
                t.first += list.size();
                t.second += size * list.size();
            }
            return t;
        };
        auto [n_check, b_check] = totals(to_check);
        auto [n_cached, b_cached] = totals(cached);
        cache_detail::debug("load_and_split_cache_generalized_by_size - " +
                            std::to_string(n_check) + "(" + std::to_string(b_check) +
                            " bytes) non cached, " + std::to_string(n_cached) + "(" +
                            std::to_string(b_cached) + " bytes) already cached");
    }
    return {std::move(loaded), std::move(cached), std::move(to_check)};
}

template <CacheRecord T>
std::tuple<PathMap<T>, PathMap<T>, PathMap<T>> load_and_split_cache_generalized_by_path(
    std::string_view cache_file_name, PathMap<T> files, CommonToolData& tool) {
    if (!tool.cache_enabled) {
        return {PathMap<T>{}, PathMap<T>{}, std::move(files)};
    }
    auto [messages, loaded_opt] = load_cache_from_file_generalized_by_path<T>(
        cache_file_name, tool.prune_vanished_cache_entries, files);
    tool.messages.extend_with_another_messages(std::move(messages));
    PathMap<T> loaded = loaded_opt ? std::move(*loaded_opt) : PathMap<T>{};
    cache_detail::debug("load_cache - Starting to check for differences");
    PathMap<T> cached;
    PathMap<T> to_check;
    for (auto& [key, entry] : files) {
        auto hit = loaded.find(key);
        if (hit != loaded.end()) {
            cached.emplace(key, hit->second);
        } else {
            to_check.emplace(key, std::move(entry));
        }
    }
    if (log_enabled(LogLevel::Debug)) {
        auto totals = [](const PathMap<T>& map) {
            std::pair<uint64_t, uint64_t> t{0, 0};
            for (const auto& [key, entry] : map) {
                t.first += 1;
                t.second += entry.size;
            }
            return t;
        };
        auto [n_check, b_check] = totals(to_check);
        auto [n_cached, b_cached] = totals(cached);
        cache_detail::debug("load_cache - completed diff between loaded and prechecked files, " +
                            std::to_string(n_check) + "(" + std::to_string(b_check) +
                            " bytes) - non cached, " + std::to_string(n_cached) + "(" +
                            std::to_string(b_cached) + " bytes) - already cached");
    }
    return {std::move(loaded), std::move(cached), std::move(to_check)};
}

// Writes every entry of at least `minimum_file_size` bytes whose path is text, in key order; the
// success message counts every entry of the map. A failed size check or write leaves the previous
// file in place.
template <CacheRecord T>
Messages save_cache_to_file_generalized(std::string_view cache_file_name, const PathMap<T>& entries,
                                        bool save_json, uint64_t minimum_file_size) {
    using namespace cache_detail;
    auto start = std::chrono::steady_clock::now();
    debug("save_cache_to_file_generalized");
    SaveTarget target = open_for_save(cache_file_name, save_json);
    Messages messages = std::move(target.messages);
    if (!target.files) {
        debug("Failed to save cache to file " + std::string(cache_file_name) +
              " because not exists");
        return messages;
    }
    OpenedCacheFiles& files = *target.files;
    std::vector<const T*> selected;
    for (const auto& [key, entry] : entries) {
        if (entry.size >= minimum_file_size && cacheable(entry.path)) {
            selected.push_back(&entry);
        }
    }
    auto write_all = [&](CacheWriter& writer) {
        writer.varint(selected.size());
        for (const T* entry : selected) {
            cache_encode(writer, *entry);  // the writer enforces the 8 GiB budget
        }
    };
    try {
        CacheWriter counter;
        write_all(counter);
        CacheWriter writer(files.binary.get());
        write_all(writer);
        writer.flush();
    } catch (const std::exception& error) {
        discard_cache_file(files.binary, files.binary_temp_path);
        discard_cache_file(files.json, files.json_temp_path);
        report_save_failure(messages, files.binary_path, error.what());
        return messages;
    }
    if (auto failure = commit_cache_file(files.binary, files.binary_temp_path, files.binary_path)) {
        discard_cache_file(files.json, files.json_temp_path);
        report_save_failure(messages, files.binary_path, *failure);
        return messages;
    }
    if (files.json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const T* entry : selected) {
            array.push_back(*entry);
        }
        std::string text = dump_json_compact(array);
        bool ok = std::fwrite(text.data(), 1, text.size(), files.json.get()) == text.size();
        std::optional<std::string> failure;
        if (!ok) {
            failure = "write failed";
            discard_cache_file(files.json, files.json_temp_path);
        } else {
            failure = commit_cache_file(files.json, files.json_temp_path, files.json_path);
        }
        if (failure) {
            report_save_failure(messages, files.json_path, *failure);
            return messages;
        }
    }
    report_saved(messages, cache_file_name, entries.size(), start);
    return messages;
}

template <CacheRecord T>
void save_and_connect_cache_generalized_by_path(std::string_view cache_file_name,
                                                const std::vector<T>& new_entries,
                                                PathMap<T> loaded, CommonToolData& tool) {
    if (!tool.cache_enabled) {
        return;
    }
    for (const T& entry : new_entries) {
        loaded.insert_or_assign(entry_key(entry.path), entry);
    }
    tool.messages.extend_with_another_messages(
        save_cache_to_file_generalized<T>(cache_file_name, loaded, tool.write_json_cache_copy, 0));
}

}  // namespace tovra::finder
