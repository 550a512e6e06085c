// The files the engine runner reads that other programs or people write: desktop entries (any
// package, flatpak export or the user), a Trash's .trashinfo records, the desktop's
// recently-used list and the shell's application state, apt's extended_states and Steam's app
// manifests, and the engine's own run records and list files in the user's folders. The first
// byte picks the reader; the rest is the file (or, for the two last-used files, two parts).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "engine/runner/apply/ListFile.h"
#include "engine/runner/apply/RunRecord.h"
#include "engine/runner/clean/TrashLabel.h"
#include "engine/runner/duplicates/DuplicatesApply.h"
#include "engine/runner/optimize/Optimize.h"
#include "engine/runner/purge/ScanFolders.h"
#include "engine/runner/uninstall/CatalogFiles.h"
#include "engine/runner/uninstall/LastUsed.h"
#include "engine/runner/uninstall/LauncherFiles.h"
#include "engine/runner/updates/UpdatesCommand.h"
#include "platform/Trash.h"

namespace {

namespace E = tovra::engine;
namespace F = tovra::fuzz;

void lastUsed(std::string_view input) {
    static const auto home = F::scratch() / "home";
    const auto files = F::parts(input, 3);
    E::AppFolders folders{home, home / ".local/share", home / ".config", home / ".cache",
                          home / ".local/state"};
    F::writeFile(folders.dataHome / "gnome-shell/application_state", files[0]);
    F::writeFile(folders.dataHome / "recently-used.xbel", files[1]);
    const E::LastUsedSignals signals(folders);
    // The third part names what is looked up, as an app of the list would be.
    const std::string name(files[2]);
    (void)E::lastUsedText(signals.byDesktopId(name));
    (void)E::lastUsedText(signals.byAppName(name));
}

void trashItem(std::string_view input) {
    static const auto trash = F::scratch() / "Trash";
    F::writeFile(trash / "info/item.trashinfo", input);
    F::writeFile(trash / "files/item", "");
    (void)E::clean::trashItemLabel((trash / "files/item").string());
    (void)E::clean::trashItemLabel((trash / "info/item.trashinfo").string());
    (void)tovra::platform::percentDecoded(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const auto file = F::scratch() / "input";
    switch (data[0] % 11) {
        case 0:
            F::writeFile(file, text);
            (void)E::visible(E::readLauncher(file, "input"));
            break;
        case 1:
            trashItem(text);
            break;
        case 2:
            lastUsed(text);
            break;
        case 3:
            F::writeFile(file, text);
            (void)E::acfValues(file);
            break;
        case 4: {
            static const auto root = F::scratch() / "root";
            F::writeFile(root / "var/lib/apt/extended_states", text);
            (void)E::autoInstalled(root);
            break;
        }
        case 5:
            // What was read can be written again and read back.
            if (const auto record = E::decodeRecord(text))
                if (!E::decodeRecord(E::encodeRecord(*record)))
                    std::abort();
            break;
        case 6: {
            F::writeFile(file, text);
            const E::ListFile list = E::readListFile(file);
            (void)E::badLinesText(list.badLines);
            (void)E::wholeListProblem(list);
            break;
        }
        case 7:
            (void)E::parseDuplicateRecords(std::string(text));
            break;
        case 8:
            (void)E::parseUpdateRecords(std::string(text));
            break;
        case 9:
            (void)E::parseScanFolders(text, "/home/user");
            break;
        case 10:
            F::writeFile(file, text);
            (void)E::readOptimizeProtectList(file);
            break;
    }
    return 0;
}
