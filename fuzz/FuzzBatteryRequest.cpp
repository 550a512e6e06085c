// A command line sent to the root battery helper over its socket by a member of the tovra group.
// A request that reads is words; words that parse as a command must parse again, to the same
// command, from the words written for it.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/battery/core/Command.h"
#include "engine/battery/core/Helper.h"

using namespace tovra::battery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto words = decodeRequest(line);
    if (!words)
        return 0;
    // A request is one JSON text and nothing after it.
    if (line.find('\0') != std::string_view::npos)
        std::abort();
    if (decodeRequest(encodeRequest(*words)) != words)
        std::abort();
    try {
        BatteryCommand command = parseCommand(*words);
        if (parseCommand(commandWords(command)) != command)
            std::abort();
    } catch (const ParseError&) {
    }
    return 0;
}
