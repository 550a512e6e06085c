#pragma once

// Removing a checked file by its name removes whatever another process renamed into that name
// between the check and the unlink. So a file is first renamed into a private folder made beside
// it (same folder, hence same file system), checked again there, and only then unlinked; a file
// that turns out to be another one goes back where it was.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/Fd.h"

namespace tovra::engine {

class AsideRemoval {
  public:
    enum class Outcome { removed, gone, changed, kept, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        int error = 0;       // errno for `failed`
        std::string keptIn;  // for `kept`: the private folder still holding the file
        struct stat st {};   // for `removed`: the file as it was unlinked
    };

    AsideRemoval() = default;
    AsideRemoval(const AsideRemoval&) = delete;
    AsideRemoval& operator=(const AsideRemoval&) = delete;
    ~AsideRemoval() { leave(); }

    // Removes the file, link or other non-folder `name` in `parentFd` when `expected` accepts what
    // is there, both before and after it was moved aside. `parentPath` names the folder in texts.
    Result remove(int parentFd, const std::string& parentPath, const std::string& name,
                  const std::function<bool(const struct stat&)>& expected);

    // Removes the private folder, when empty; needed before its parent folder can go.
    void leave();

    // Whether `name` is that of a private folder.
    static bool isAsideFolder(std::string_view name);

  private:
    bool enter(int parentFd, const std::string& parentPath);

    base::UniqueFd parent_, aside_;
    dev_t parentDev_ = 0;
    ino_t parentIno_ = 0;
    std::string parentPath_, asideName_;
};

}  // namespace tovra::engine
