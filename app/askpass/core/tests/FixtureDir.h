#pragma once

// A fresh folder under the build tree for installed-program fixtures: unlike /tmp, every folder
// above it is closed to writers other than its owner, as an installation must be.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace tovra::askpass {

class FixtureDir {
  public:
    FixtureDir() {
        std::string tmpl = std::string(TOVRA_FIXTURE_ROOT) + "/askpass-fixture-XXXXXX";
        path_ = ::mkdtemp(tmpl.data());
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
    ~FixtureDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    FixtureDir(const FixtureDir&) = delete;
    FixtureDir& operator=(const FixtureDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Copies `program` to `relative` (folders created 0755), executable.
    std::filesystem::path install(const std::string& program, const std::string& relative) const {
        auto target = path_ / relative;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(program, target);
        std::filesystem::permissions(target, std::filesystem::perms(0755));
        return target;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tovra::askpass
