#pragma once

// Generated folder trees for the analyzer's tests, and `du` as the reference for sizes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
}

}  // namespace tovra::analyze::testing
