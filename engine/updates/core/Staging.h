#pragma once

// The private folder a feed update is unpacked in: ".tovra-update-" and six letters or digits,
// made beside the app (so that every move stays on one volume) through the app folder's own
// descriptor, and locked for as long as an update uses it. It holds the unpacked archive, the
// name of the app it is for, and for a moment the app's previous version. Settling it puts a
// previous version still there back in the app's place (or in the Trash when that place is
// taken again), then removes the rest; a stop, a crash or a kill that left one behind is
// settled by the next check or update run that finds it unlocked.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "base/Fd.h"

namespace tovra::updates {

inline constexpr const char* kPreviousVersion = "previous";
inline constexpr const char* kUnpacked = "unpacked";

// Exactly the names staging folders get.
bool isStagingName(std::string_view name);

class StagingFolder {
  public:
    // In the folder open as `parent` (whose path is `parentPath`), for the app named `app`.
    static base::Expected<StagingFolder, std::string> create(int parent,
                                                             std::filesystem::path parentPath,
                                                             const std::string& app);
    StagingFolder(StagingFolder&&) = default;
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder();

    int fd() const { return fd_.get(); }
    std::filesystem::path path() const { return parentPath_ / name_; }
    // Settles the folder now (see above); false when something had to stay.
    bool settle();

  private:
    friend int sweepStaleStaging(const std::filesystem::path& folder);
    StagingFolder(base::UniqueFd parent, std::filesystem::path parentPath, std::string name,
                  base::UniqueFd fd);

    base::UniqueFd parent_;
    std::filesystem::path parentPath_;
    std::string name_;
    base::UniqueFd fd_;
    bool settled_ = false;
};

// Settles the staging folders of earlier runs in `folder`: of the exact name, owned by this
// user, no link, and locked by no running update. Returns how many went.
int sweepStaleStaging(const std::filesystem::path& folder);

// Removes `name` in `dir` and all below it, by descriptor: links are removed as links, and
// nothing on another file system than `dir` is entered.
bool removeTreeAt(int dir, const std::string& name);

}  // namespace tovra::updates
