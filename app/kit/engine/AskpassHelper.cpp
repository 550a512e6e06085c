/*
 * Follows /proc/self/exe to the running program's folder and offers the helper there only if it
 * passes the executable check; an unreadable link gives an empty folder, and so no path.
 */
#include "app/kit/engine/AskpassHelper.h"

#include <filesystem>

#include "app/kit/engine/EngineProcessSetup.h"

namespace tovra::kit::AskpassHelper {

QString applicationDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return QString::fromStdString(exe.parent_path().string());
}

std::optional<QString> path() {
    QString dir = applicationDir();
    if (dir.isEmpty())
        return std::nullopt;
    QString candidate = dir + "/TovraAskpass";
    if (!engine_process::isExecutableFile(candidate))
        return std::nullopt;
    return candidate;
}

}  // namespace tovra::kit::AskpassHelper
