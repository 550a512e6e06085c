// The app's settings file (~/.config/app.corvane.tovra.ini), which any program of the user's can
// write, as the app reads its preferences from it and writes one back. Every preference reads as
// one of its values; a file the settings reader takes without a fault keeps every key and value
// it held when the app changes a preference of its own.

#include <fcntl.h>
#include <sys/stat.h>

#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "FuzzFiles.h"
#include "app/kit/platform/AppPreferences.h"

namespace {

std::map<QString, QVariant> everything(QSettings& settings) {
    std::map<QString, QVariant> out;
    for (const QString& key : settings.allKeys())
        out[key] = settings.value(key);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace P = tovra::kit::AppPreferences;
    static const auto config = tovra::fuzz::scratch() / "config";
    static const bool once = [] {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        return true;
    }();
    (void)once;
    static const auto file = config / "app.corvane.tovra.ini";
    tovra::fuzz::writeFile(file, {reinterpret_cast<const char*>(data), size});
    // Each input is a new file to the settings reader, which otherwise trusts its copy of one
    // whose size and time did not change.
    static long tick = 0;
    const timespec times[2] = {{++tick, 0}, {tick, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);

    const P::Appearance appearance = P::appearance();
    if (appearance != P::Appearance::system && appearance != P::Appearance::light &&
        appearance != P::Appearance::dark)
        std::abort();
    (void)P::language();
    const bool glass = P::reduceGlass();
    (void)P::debugLogging();
    (void)P::includeEmptyFolders();

    std::map<QString, QVariant> before;
    {
        auto settings = P::defaults();
        if (settings->status() != QSettings::NoError)
            return 0;
        before = everything(*settings);
    }
    P::setReduceGlass(!glass);
    auto settings = P::defaults();
    settings->sync();
    std::map<QString, QVariant> after = everything(*settings);
    // The settings reader takes "/reduceGlass" and "reduceGlass//" for the one key it writes.
    const auto dropWritten = [](std::map<QString, QVariant>& keys) {
        std::erase_if(keys, [](const auto& entry) {
            return entry.first.split(u'/', Qt::SkipEmptyParts) ==
                   QStringList{QStringLiteral("reduceGlass")};
        });
    };
    dropWritten(before);
    dropWritten(after);
    if (before != after || P::reduceGlass() == glass)
        std::abort();
    return 0;
}
