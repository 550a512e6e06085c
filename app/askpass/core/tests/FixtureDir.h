#pragma once

// A fresh folder for installed-program fixtures. Every folder above it must be closed to writers
// other than its owner, as an installation must be: the build tree when it is (a checkout under
// /tmp is not) and we may write there, else a folder under the home folder.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace tovra::askpass {

inline bool closedToOthers(std::filesystem::path p) {
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || (st.st_uid != 0 && st.st_uid != ::getuid()) ||
            (st.st_mode & (S_IWGRP | S_IWOTH))) {
            return false;
        }
        if (p == p.root_path())
            return true;
        p = p.parent_path();
    }
}

inline std::filesystem::path fixtureRoot() {
    std::filesystem::path build = std::filesystem::canonical(TOVRA_FIXTURE_ROOT);
    if (closedToOthers(build) && ::access(build.c_str(), W_OK) == 0)
        return build;
    const char* home = ::getenv("HOME");
    std::filesystem::path fallback =
        std::filesystem::path(home ? home : "/root") / ".cache" / "tovra-test-fixtures";
    std::filesystem::create_directories(fallback);
    std::filesystem::permissions(fallback, std::filesystem::perms(0700));
    return fallback;
}

class FixtureDir {
  public:
    FixtureDir() {
        std::string tmpl = (fixtureRoot() / "askpass-fixture-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::filesystem::filesystem_error(
                "cannot make a fixture folder", tmpl,
                std::error_code(errno, std::generic_category()));
        path_ = tmpl;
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
