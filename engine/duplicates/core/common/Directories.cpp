/*
 * Turns the paths a user names into the sorted lists of included, excluded and reference paths
 * that a scan works from, and answers questions about single paths against them. The setters and
 * process_paths check and resolve each path and file it as folder or file; optimize_directories
 * then prunes the lists against one another and, under the other-filesystem rule, collects the
 * device numbers of the included folders. The queries at the end read those lists and numbers, so
 * they belong after that step. All path comparisons go through whole components, not raw text.
 */
#include "engine/duplicates/core/common/Directories.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

// The path's components: "/" for an absolute path, then the non-empty pieces between separators.
std::vector<std::string_view> components(const fs::path& path) {
    // The pieces are views into the path's own string, so they hold only while that path lives.
    // "/a//b/" gives "/", "a", "b", the same as "/a/b"; "." and ".." stay as ordinary pieces.
    std::vector<std::string_view> out;
    std::string_view s = path.native();
    if (s.starts_with('/')) {
        out.push_back("/");
    }
    while (!s.empty()) {
        std::size_t slash = s.find('/');
        std::string_view piece = s.substr(0, slash);
        if (!piece.empty()) {
            out.push_back(piece);
        }
        // With no separator left the rest is consumed whole, which ends the loop; adding 1 to npos
        // would wrap to 0 and remove nothing.
        s.remove_prefix(slash == std::string_view::npos ? s.size() : slash + 1);
    }
    return out;
}

bool any_equal(const std::vector<fs::path>& list, const fs::path& path) {
    return std::any_of(list.begin(), list.end(),
                       [&](const fs::path& item) { return path_equals(item, path); });
}

// A folder counts as inside itself, so these filters also catch exact matches.
bool inside_any(const std::vector<fs::path>& folders, const fs::path& path) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return path_starts_with(path, folder); });
}

void sort_paths(std::vector<fs::path>& list) {
    std::sort(list.begin(), list.end(), path_less);
}

void sort_and_dedup(std::vector<fs::path>& list) {
    sort_paths(list);
    // std::unique drops only neighbours, so the sort must come first; path_less ranks two paths as
    // equivalent exactly when path_equals holds.
    list.erase(std::unique(list.begin(), list.end(), path_equals), list.end());
}

// Drops every folder that lies inside another, different folder of the same list.
void remove_nested(std::vector<fs::path>& folders) {
    // The test runs against a copy because erase_if moves elements while it works. Of "/a", "/a/b"
    // and "/ab", only "/a/b" goes.
    const std::vector<fs::path> before = folders;
    std::erase_if(folders, [&](const fs::path& folder) {
        return std::any_of(before.begin(), before.end(), [&](const fs::path& other) {
            return !path_equals(other, folder) && path_starts_with(folder, other);
        });
    });
}

void remove_unreadable(std::vector<fs::path>& list) {
    // Only a failed stat drops a path. Stat needs no read permission on the item itself, so a
    // folder that exists but cannot be listed stays.
    std::erase_if(list, [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) != 0;
    });
}

// Sets the critical text on the messages gathered so far, so earlier errors travel with the
// failure.
Messages failure(Messages messages, std::string_view id) {
    messages.critical = flc(id);
    return messages;
}

}  // namespace

bool path_equals(const fs::path& a, const fs::path& b) {
    return components(a) == components(b);
}

// Whole components must match: "/a/b" starts with "/a", but "/ab" does not.
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    auto p = components(path);
    auto q = components(prefix);
    return q.size() <= p.size() && std::equal(q.begin(), q.end(), p.begin());
}

// Ordering by component keeps a folder next to its contents: "/a/b" sorts before "/a-b", while
// plain text order would put "/a-b" first.
bool path_less(const fs::path& a, const fs::path& b) {
    auto p = components(a);
    auto q = components(b);
    return std::lexicographical_compare(p.begin(), p.end(), q.begin(), q.end());
}

Messages Directories::set_included_paths(const std::vector<fs::path>& paths) {
    included_folders.clear();
    included_files.clear();
    // The raw list is kept so that optimize_directories can tell "nothing was given" from "nothing
    // given could be used".
    given_included = paths;
    return process_paths(paths, false, false);
}

Messages Directories::set_excluded_paths(const std::vector<fs::path>& paths) {
    excluded_folders.clear();
    excluded_files.clear();
    return process_paths(paths, false, true);
}

Messages Directories::process_paths(const std::vector<fs::path>& paths, bool reference,
                                    bool excluded) {
    if (reference && excluded) {
        fatal_stop("Invalid combination of parameters in process_paths");
    }
    Messages result;
    for (const fs::path& given : paths) {
        Messages own;
        // An excluded root ends the whole call: paths before it are already stored, those after it
        // are not looked at.
        if (excluded && lossy_text(given) == "/") {
            own.errors.push_back(flc("core_excluded_paths_pointless_slash"));
            result.extend_with_another_messages(std::move(own));
            return result;
        }
        struct stat st {};
        if (::stat(given.c_str(), &st) != 0) {
            // A missing excluded path is skipped silently, while a missing included or reference
            // path leaves a warning.
            if (!excluded) {
                own.warnings.push_back(flc("core_path_must_exists", {{"path", lossy_text(given)}}));
            }
            result.extend_with_another_messages(std::move(own));
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            own.warnings.push_back(
                flc("core_must_be_directory_or_file", {{"path", lossy_text(given)}}));
            result.extend_with_another_messages(std::move(own));
            continue;
        }
        std::error_code ec;
        // Links are resolved here because later comparisons look at text alone; two routes to one
        // folder then become equal. If resolving fails, the path is kept as given.
        fs::path path = fs::canonical(given, ec);
        if (ec) {
            path = given;
        }
        struct stat now {};
        bool is_file = ::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode);
        if (is_file) {
            (reference  ? reference_files
             : excluded ? excluded_files
                        : included_files)
                .push_back(path);
        } else {
            (reference  ? reference_folders
             : excluded ? excluded_folders
                        : included_folders)
                .push_back(path);
        }
        result.extend_with_another_messages(std::move(own));
    }
    return result;
}

base::Expected<Messages, Messages> Directories::optimize_directories(bool recursive_search,
                                                                     bool skip_exist_check) {
    Messages messages;
    if (given_included.empty()) {
        return base::unexpected(
            failure(std::move(messages), "core_cannot_start_scan_no_included_paths"));
    }
    if (included_folders.empty() && included_files.empty()) {
        return base::unexpected(
            failure(std::move(messages), "core_skip_exist_check_all_included_paths_nonexistent"));
    }
    for (auto* list : {&included_folders, &excluded_folders, &reference_folders, &included_files,
                       &excluded_files, &reference_files}) {
        sort_and_dedup(*list);
    }
    // In a recursive search the outer folder already covers the nested one. Under the
    // other-filesystem rule nested folders stay, since each adds its own device number below;
    // without recursion each folder stands for itself.
    if (recursive_search && !other_filesystem_rule_on()) {
        remove_nested(included_folders);
        remove_nested(excluded_folders);
    }
    // Exclusion wins over inclusion, and this must run before excluded folders are pruned. With
    // "/a" excluded and "/a/b" included, "/a/b" goes here and "/a" later; the other way round "/a"
    // would be dropped first and "/a/b" would be scanned.
    std::erase_if(included_folders,
                  [&](const fs::path& p) { return inside_any(excluded_folders, p); });
    std::erase_if(included_files,
                  [&](const fs::path& p) { return inside_any(excluded_folders, p); });
    std::erase_if(included_files,
                  [&](const fs::path& p) { return inside_any(included_folders, p); });
    if (!skip_exist_check) {
        remove_unreadable(excluded_files);
        remove_unreadable(excluded_folders);
        remove_unreadable(included_files);
        remove_unreadable(included_folders);
    }
    std::erase_if(included_files,
                  [&](const fs::path& p) { return inside_any(excluded_folders, p); });
    std::erase_if(excluded_folders,
                  [&](const fs::path& p) { return !inside_any(included_folders, p); });
    std::erase_if(reference_folders,
                  [&](const fs::path& p) { return !inside_any(included_folders, p); });
    // A reference file survives either inside an included folder or when it is itself an included
    // file.
    std::erase_if(reference_files, [&](const fs::path& p) {
        return !inside_any(included_folders, p) && !any_equal(included_files, p);
    });
    for (auto* list : {&included_folders, &excluded_folders, &reference_folders, &included_files,
                       &excluded_files, &reference_files}) {
        sort_paths(*list);
    }
    if (other_filesystem_rule_on()) {
        for (const fs::path& folder : included_folders) {
            struct stat st {};
            if (::stat(folder.c_str(), &st) == 0) {
                root_device_ids.push_back(static_cast<uint64_t>(st.st_dev));
            } else {
                // A folder whose device cannot be read adds an error but does not stop the call,
                // so a successful result can still carry errors.
                messages.errors.push_back(
                    flc("core_paths_unable_to_get_device_id", {{"path", lossy_text(folder)}}));
            }
        }
    }
    if (included_folders.empty() && included_files.empty()) {
        return base::unexpected(
            failure(std::move(messages), "core_missing_no_chosen_included_path"));
    }
    // Compares position by position, which works because the lists are sorted and free of
    // duplicates. Included "/a" and "/b" with only "/a" as reference passes; with both as
    // references the call fails.
    auto same = [](const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), path_equals);
    };
    if (same(included_folders, reference_folders) && same(included_files, reference_files)) {
        return base::unexpected(failure(std::move(messages), "core_reference_included_paths_same"));
    }
    return messages;
}

// Matches the folder itself, not what lies below it: with "/a/b" excluded, "/a/b/c" gives false,
// so a caller must stop at "/a/b".
bool Directories::is_excluded_dir(const fs::path& path) const {
    return any_equal(excluded_folders, path);
}

bool Directories::is_excluded_file(const fs::path& path) const {
    return any_equal(excluded_files, path);
}

bool Directories::is_in_referenced_directory(const fs::path& path) const {
    if (reference_folders.empty() && reference_files.empty()) {
        return false;
    }
    // Reference folders cover everything below them at any depth; reference files must match
    // exactly.
    return inside_any(reference_folders, path) || any_equal(reference_files, path);
}

base::Expected<bool, std::string> Directories::is_on_other_filesystems(const fs::path& path) const {
    struct stat st {};
    // stat follows links, so a link is judged by the device of its target.
    if (::stat(path.c_str(), &st) != 0) {
        return base::unexpected(
            flc("core_paths_unable_to_get_device_id", {{"path", lossy_text(path)}}));
    }
    return is_on_other_filesystems(path.native(), st);
}

base::Expected<bool, std::string> Directories::is_on_other_filesystems(
    const std::string& path, const struct ::stat& st) const {
    // A walk asks this for every file: a path to compare is made only when files were named.
    if (S_ISREG(st.st_mode) && !included_files.empty() && any_equal(included_files, path)) {
        // Device numbers are gathered from included folders only, so a file named directly on
        // another volume would otherwise count as foreign.
        return false;
    }
    // Full 64-bit device numbers: a narrowed value could make two volumes look like one.
    auto device = static_cast<uint64_t>(st.st_dev);
    // With ids 1 and 5 collected, device 5 gives false and 7 gives true. If none were collected,
    // everything but a named file counts as being elsewhere.
    return std::find(root_device_ids.begin(), root_device_ids.end(), device) ==
           root_device_ids.end();
}

}  // namespace tovra::finder
