// The engine's standard error as the app keeps its end; the first byte sets the size of the
// reads, so characters arrive split between them.

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/kit/engine/ErrorTail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t step = data[0] + 1u;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    tovra::kit::ErrorTail whole, pieces;
    whole.append(stream);
    for (std::size_t at = 0; at < stream.size(); at += step)
        pieces.append(stream.substr(at, step));
    (void)pieces.lastLine();

    // Below the limit nothing is trimmed: the kept text is the stream decoded at once, short of
    // an unfinished character at its end that still waits for its bytes.
    const QString decoded = QString::fromUtf8(stream.data(), static_cast<qsizetype>(stream.size()));
    if (decoded.size() >= tovra::kit::ErrorTail::maxCharacters)
        return 0;
    if (pieces.text() != whole.text() || !decoded.startsWith(whole.text()))
        std::abort();
    return 0;
}
