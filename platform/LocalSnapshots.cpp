#include "platform/LocalSnapshots.h"

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"

namespace tovra::platform {

base::Expected<std::vector<std::string>, std::error_code> listLocalSnapshots(
    const std::string& volume) {
    (void)volume;  // the simulated machine has one volume
    const char* stateFile = std::getenv("TOVRA_SIM_LOCAL_SNAPSHOTS");
    if (stateFile == nullptr || *stateFile == '\0')
        return base::unexpected(std::make_error_code(std::errc::not_supported));
    auto text = base::readRegularFile(stateFile);
    if (!text)
        return base::unexpected(std::error_code(ENOENT, std::generic_category()));
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("snapshots") || !json["snapshots"].is_array())
        return base::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::vector<std::string> names;
    for (const auto& item : json["snapshots"])
        if (item.is_string())
            names.push_back(item.get<std::string>());
    return names;
}

}  // namespace tovra::platform
