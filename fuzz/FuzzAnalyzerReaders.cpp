// What the disk analyzer reads from outside: the date-times of the overview size store (a file
// in the user's cache), the listing a snapshot tool prints, and a folder as it lists it, whose
// names, kinds and links are anyone's. The first byte picks the reader; for a folder, each line
// of the rest is an entry: "d" a folder, "f" a file, "l" a link to the name after its tab, "h"
// a second link to the file before it, then the name.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "engine/analyze/LiveScan.h"
#include "engine/analyze/LocalSnapshots.h"
#include "engine/analyze/Rfc3339.h"

namespace {

namespace A = tovra::analyze;
namespace fs = std::filesystem;

void folder(std::string_view text) {
    static const auto top = tovra::fuzz::scratch() / "folder";
    std::error_code ec;
    fs::remove_all(top, ec);
    fs::create_directories(top, ec);
    fs::path lastFile;
    for (const std::string_view line : tovra::fuzz::lines(text)) {
        if (line.size() < 2 || line.find('\0') != std::string_view::npos)
            continue;
        std::string name(line.substr(1, line.find('\t') == std::string_view::npos
                                            ? std::string_view::npos
                                            : line.find('\t') - 1));
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            continue;
        const fs::path entry = top / name;
        switch (line[0]) {
            case 'd':
                fs::create_directories(entry, ec);
                break;
            case 'f':
                if (tovra::fuzz::tryWriteFile(entry, std::string(name.size() * 512, 'x')))
                    lastFile = entry;
                break;
            case 'l':
                fs::create_symlink(line.find('\t') == std::string_view::npos
                                       ? std::string(".")
                                       : std::string(line.substr(line.find('\t') + 1)),
                                   entry, ec);
                break;
            case 'h':
                if (!lastFile.empty())
                    fs::create_hard_link(lastFile, entry, ec);
                break;
        }
    }
    const A::InitialEntries read = A::readLiveScanInitialEntries(top.string(), nullptr);
    for (const auto& target : read.targets)
        if (target.path.rfind(top.string(), 0) != 0)
            std::abort();  // nothing listed lies outside the folder
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            // A time read back from its own form is the same time.
            if (const auto t = A::parseRfc3339(text)) {
                (void)A::formatRfc3339Utc(*t);
                if (A::parseRfc3339(A::formatRfc3339Local(*t)) != t)
                    std::abort();
            }
            break;
        case 1:
            if (A::parseLocalSnapshotCount(std::string(text)) < 0)
                std::abort();
            break;
        case 2:
            folder(text.substr(0, 4096));
            break;
    }
    return 0;
}
