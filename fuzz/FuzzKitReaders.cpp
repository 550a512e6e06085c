// What the app's kit reads of the engine's answers and files: the engine's settings report, the
// command-line status report and the record of the last clean (a file in the user's folder that
// any program of theirs can write). The first byte picks the reader.

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EngineSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace K = tovra::kit;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            (void)K::EngineSettings::decode(text);
            break;
        case 1:
            (void)K::CLIStatus::decode(text);
            break;
        case 2: {
            static const auto file = tovra::fuzz::scratch() / "last-clean.json";
            tovra::fuzz::writeFile(file, text);
            const auto last =
                K::EngineDiskSpace::readLastClean(QString::fromStdString(file.string()));
            if (last && (last->bytes < 0 || !last->at.isValid()))
                std::abort();
            break;
        }
    }
    return 0;
}
