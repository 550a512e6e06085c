// The terminal's key decoder, over whatever bytes reach the terminal (a paste, a program's
// escape sequences). The first byte cuts the rest into the reads it arrives in.

#include <cstdint>
#include <string_view>

#include "engine/common/term/KeyDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 16 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    tovra::term::KeyDecoder decoder;
    while (!bytes.empty()) {
        const auto n = std::min(piece, bytes.size());
        for (const auto& key : decoder.feed(bytes.substr(0, n)))
            (void)tovra::term::keyName(key);
        bytes.remove_prefix(n);
    }
    for (const auto& key : decoder.feed({}, true))
        (void)tovra::term::keyName(key);
    return 0;
}
