#pragma once

// One duplicates scan: the finder's search with this tool's settings, its progress relayed as
// events, and its raw groups turned into report-ready groups whose first member stays.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/duplicates/cli/Args.h"
#include "engine/duplicates/cli/Interrupt.h"

namespace tovra::duplicates {

struct ScanOptions {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> excludes;
    std::vector<std::filesystem::path> originals;
    std::filesystem::path home;
    std::uint64_t min_size = 0;
    bool images = false;
    Similarity similarity = Similarity::medium;
};

struct Member {
    std::string path;  // kept as text: a std::filesystem::path costs far more per member
    std::uint64_t bytes = 0;
    std::uint64_t modified = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t similarity = 0;
    std::uint32_t links =
        1;  // hard links of the file's inode; with more, removing it frees nothing
    // A picture whose EXIF names the camera or the moment it was taken: the original, where
    // the others are conversions, edits or screenshots of it.
    bool camera = false;
    bool keep = false;
    bool selected = false;
    bool removable = true;

    friend bool operator==(const Member&, const Member&) = default;
};

struct Group {
    std::string id;
    std::string hash;  // empty for look-alike images
    std::vector<Member> members;

    friend bool operator==(const Group&, const Group&) = default;
};

// A folder the user named that the search never enters, and why.
struct LeftOut {
    std::filesystem::path folder;
    std::string reason;

    friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

struct ScanResult {
    std::vector<Group> groups;
    std::vector<std::filesystem::path> skipped;
    std::vector<LeftOut> left_out;
    std::vector<std::string> not_compared;          // the finder's texts: file or folder and reason
    std::vector<std::filesystem::path> unreadable;  // folders it had no permission to read
    // Pictures it could not compare (path and why), none of them in a group.
    std::vector<std::pair<std::filesystem::path, std::string>> uncompared;
    bool cancelled = false;
};

namespace scan {

// Sizes the finder's worker pool and sets its cache folders; once per process.
void prepare_finder();

// Lets the image search read HEIF, AVIF and JPEG XL files; once, before an images scan.
void register_image_hooks();

ScanResult run(const ScanOptions& options, const CancelFlag& stop, bool debug);

// "~" or "~/..." under the home folder, else the whole path.
std::string display_path(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace scan
}  // namespace tovra::duplicates
