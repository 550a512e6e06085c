// The installed-app index the store tool keeps in the user's cache folder, and the receipt an
// app carries (two parts of one input, cut at a "----" line): any program of the user's can
// write either. Lookups over any index must not fail; indexing an app with any receipt must
// leave an index that reads as JSON and lists that app.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"
#include "base/AtomicFile.h"
#include "engine/store/core/AppID.h"
#include "engine/store/core/InstalledApps.h"
#include "engine/store/core/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovra::store;
    const auto part = tovra::fuzz::parts({reinterpret_cast<const char*>(data), size}, 2);
    static const StoreFolders folders = [] {
        const auto home = tovra::fuzz::scratch() / "home";
        StoreFolders f;
        f.apps.home = home;
        f.apps.dataHome = home / ".local/share";
        f.apps.configHome = home / ".config";
        f.apps.cacheHome = home / ".cache";
        f.apps.stateHome = home / ".local/state";
        f.apps.root = tovra::fuzz::scratch() / "root";
        f.index = home / ".cache/tovra/store/installed-apps.json";
        return f;
    }();
    static const std::string bundle = (folders.apps.home / "Applications/Tool.app").string();
    tovra::fuzz::writeFile(folders.index, part[0]);
    tovra::fuzz::writeFile(receiptPath(bundle), part[1]);

    for (bool full : {false, true})
        (void)installedAppsMatching({}, full, folders);
    (void)installedAppsMatching({AppID::adamID(1), AppID::bundleID("com.example.tool")}, true,
                                folders);

    indexApp(bundle, folders);
    const auto text = tovra::base::readRegularFile(folders.index, 64 * 1024 * 1024);
    if (!text)
        std::abort();
    bool listed = false;
    try {
        const JsonValue index = parseJson(*text);
        const JsonValue* apps = index.object() ? nodeKey(*index.object(), "apps") : nullptr;
        if (!apps || !apps->array())
            std::abort();
        for (const JsonValue& entry : *apps->array())
            if (const JsonValue* path =
                    entry.object() ? nodeKey(*entry.object(), "kMDItemPath") : nullptr;
                path && path->string() && *path->string() == bundle)
                listed = true;
    } catch (const JsonError&) {
        std::abort();
    }
    if (!listed)
        std::abort();
    return 0;
}
