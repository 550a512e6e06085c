// The engine's settings file, `engine.conf` in the user's folder (any program of the user's can
// write it), as every engine run applies it at its start. What reaches the environment is only a
// known setting, with a value in its range: 1 for TOVRA_NO_OPLOG, 1 to 3600 seconds for a limit.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "engine/runner/SettingsCommand.h"

extern char** environ;

namespace {

constexpr const char* kKnown[] = {
    "TOVRA_NO_OPLOG",
    "TOVRA_TIMEOUT_QUICK_DETECT_SEC",
    "TOVRA_TIMEOUT_SHORT_QUERY_SEC",
    "TOVRA_TIMEOUT_MEDIUM_PROBE_SEC",
    "TOVRA_TIMEOUT_PKG_LIST_SEC",
    "TOVRA_TIMEOUT_PKG_CLEANUP_SEC",
    "TOVRA_TIMEOUT_DISK_VERIFY_SEC",
    "TOVRA_TIMEOUT_HINT_SCAN_SEC",
    "TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC",
};

bool inRange(std::string_view key, const char* value) {
    char* end = nullptr;
    const long long v = std::strtoll(value, &end, 10);
    if (end == value || *end != '\0')
        return false;
    return key == "TOVRA_NO_OPLOG" ? v == 1 : v >= 1 && v <= 3600;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto dataHome = tovra::fuzz::scratch() / "data";
    static const bool once = [] {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TOVRA_", 6) == 0)
                std::abort();  // a run of its own: nothing of the caller's may be read as ours
        return true;
    }();
    (void)once;
    tovra::fuzz::writeFile(dataHome / "tovra/engine.conf",
                           {reinterpret_cast<const char*>(data), size});
    for (const char* key : kKnown)
        ::unsetenv(key);
    tovra::engine::applySavedEngineSettings();
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("TOVRA_"))
            continue;
        const std::string_view key = entry.substr(0, entry.find('='));
        bool known = false;
        for (const char* k : kKnown)
            known = known || key == k;
        if (!known || !inRange(key, *e + key.size() + 1))
            std::abort();
    }
    return 0;
}
