#pragma once

// Generated folder trees for the analyzer's tests, and `du` as the reference for sizes.

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/TempDir.h"

namespace tovra::analyze::testing {

namespace fs = std::filesystem;

inline void writeBytes(const fs::path& p, std::size_t n, char fill = 'x') {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    std::string chunk(std::min<std::size_t>(n, 1 << 16), fill);
    while (n > 0) {
        std::size_t k = std::min(n, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(k));
        n -= k;
    }
}

// A file being written back can report no blocks for a moment (seen on ext4 under load), so a
// tree whose sizes a test compares exactly is on disk before it is measured.
inline void flushTree(const fs::path& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
        std::perror(("flush " + root.string()).c_str());
    if (fd >= 0)
        ::close(fd);
}

// Runs a shell command and returns its standard output.
inline std::string shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// `du -sk` of the paths, in bytes (its grand total with several paths).
inline long long duBytes(const std::string& args) {
    std::string out = shell("/usr/bin/du -skPxc " + args + " 2>/dev/null | tail -n 1");
    return std::atoll(out.c_str()) * 1024;
}

// Files with hard links in several folders: "shared.bin" (1 MiB) deep in a/ and directly in b/
// and c/node_modules/ and the root itself (as "z.bin"); "lib.bin" (512 KiB) in
// aa/node_modules/ (measured whole) and ab/. The folder named `slow` gets 1,500 small files
// around its link, so its measurement ends well after its siblings'. Walk order credits
// "shared.bin" to a/ and "lib.bin" to aa/, whichever finishes first.
inline void buildLinkedTree(const fs::path& root, const std::string& slow) {
    writeBytes(root / "a/d1/d2/d3/shared.bin", 1 << 20);
    writeBytes(root / "aa/node_modules/lib.bin", 512 << 10);
    fs::create_directories(root / "ab");
    fs::create_hard_link(root / "aa/node_modules/lib.bin", root / "ab/lib.bin");
    for (const char* at : {"b/shared.bin", "c/node_modules/shared.bin", "z.bin"}) {
        fs::create_directories((root / at).parent_path());
        fs::create_hard_link(root / "a/d1/d2/d3/shared.bin", root / at);
    }
    for (int i = 0; i < 1500; ++i)
        writeBytes(root / slow / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), 100);
    flushTree(root);
}

// A tree with files of many sizes, nested folders, a hard link, a symbolic link, an empty file,
// a sparse file and a folded folder.
inline void buildMixedTree(const fs::path& root) {
    writeBytes(root / "a.bin", 10000);
    writeBytes(root / "big.iso", 3 * 1024 * 1024);
    writeBytes(root / "docs/readme.md", 2 * 1024 * 1024);
    writeBytes(root / "docs/notes/n1.txt", 100);
    writeBytes(root / "docs/notes/deeper/n2.txt", 5000);
    writeBytes(root / "media/v1.mov", 1500000);
    writeBytes(root / "media/v2.mov", 1500000, 'y');
    writeBytes(root / "project/node_modules/pkg/index.js", 70000);
    writeBytes(root / "project/src/main.c", 1234);
    std::ofstream(root / "empty.txt").close();
    fs::create_hard_link(root / "media/v1.mov", root / "docs/v1-link.mov");
    fs::create_symlink(root / "media", root / "media-link");
    {
        std::ofstream sparse(root / "sparse.img", std::ios::binary);
        sparse.seekp(8 * 1024 * 1024);
        sparse.put('z');
    }
    fs::create_directories(root / "emptydir");
    flushTree(root);
}

}  // namespace tovra::analyze::testing

namespace tovra::analyze::testing {

// Sets a file's access and modification times (seconds since the epoch).
inline void setTimes(const fs::path& p, long long atime, long long mtime) {
    struct timespec ts[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Points HOME, the XDG folders and the log folder into fresh temporary folders.
class IsolatedHome {
  public:
    IsolatedHome() {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (state_.path() / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (state_.path() / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (state_.path() / "state").c_str(), 1);
        ::setenv("TOVRA_LOG_DIR", (state_.path() / "logs").c_str(), 1);
        ::unsetenv("TOVRA_DELETE_LOG");
        ::unsetenv("TOVRA_NO_OPLOG");
        ::unsetenv("TMPDIR");
        ::unsetenv("TOVRA_CACHE_DIR");
    }
    fs::path home() const { return home_.path(); }
    fs::path state() const { return state_.path(); }
    fs::path cacheDir() const { return state_.path() / "cache/tovra/analyzer"; }
    fs::path logs() const { return state_.path() / "logs"; }
    fs::path trash() const { return state_.path() / "data/Trash"; }

  private:
    base::TempDir home_, state_;
};

// Lines of a file, or of the text written to a descriptor-backed temporary file.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string::npos)
            j = text.size();
        out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

}  // namespace tovra::analyze::testing
