// Event lines as the app reads them off the engine's pipe. The first byte sets the size of the
// reads, so lines arrive cut in every way; each line is decoded, and a decoded event written
// back out must decode to the same event.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/LineSplitter.h"
#include "base/JsonText.h"

using namespace tovra::kit;

namespace {

// In the order of EngineEvent::Payload.
constexpr std::string_view kTypes[] = {
    "start", "env",  "section", "item",  "entry", "progress", "removed",     "updated", "skipped",
    "task",  "hint", "warning", "error", "need",  "battery",  "section_end", "summary"};

std::string encodeLine(const EngineEvent::Decoded& decoded) {
    const auto& payload = decoded.event.payload;
    std::string line = R"({"v":1,"type":)";
    if (const auto* unknown = std::get_if<EngineEvent::Unknown>(&payload))
        tovra::base::appendJsonString(line, unknown->type, tovra::base::JsonEscaping::standard);
    else
        tovra::base::appendJsonString(line, kTypes[payload.index()],
                                      tovra::base::JsonEscaping::standard);
    line += R"(,"run":)";
    tovra::base::appendJsonString(line, decoded.run, tovra::base::JsonEscaping::standard);
    std::string record = std::visit(
        [](const auto& r) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, EngineEvent::Unknown>)
                return "{}";
            else
                return toJson(r);
        },
        payload);
    if (record.size() > 2)
        line += ',';
    line.append(record, 1);
    return line;
}

void checkLine(std::string_view line) {
    auto decoded = EngineEvent::decode(line);
    if (!decoded)
        return;
    // JSON has no form for an infinite temperature: it is written as null.
    if (auto* battery = std::get_if<EngineEvent::Battery>(&decoded->event.payload)) {
        if (battery->temperature && !std::isfinite(*battery->temperature))
            battery->temperature.reset();
    }
    auto again = EngineEvent::decode(encodeLine(*decoded));
    if (!again || *again != *decoded)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t step = data[0] + 1u;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> whole, pieces;
    LineSplitter one, many;
    one.feed(stream, [&](std::string_view line) { whole.emplace_back(line); });
    one.finish([&](std::string_view line) { whole.emplace_back(line); });
    for (std::size_t at = 0; at < stream.size(); at += step)
        many.feed(stream.substr(at, step),
                  [&](std::string_view line) { pieces.emplace_back(line); });
    many.finish([&](std::string_view line) { pieces.emplace_back(line); });
    if (pieces != whole)
        std::abort();

    for (const auto& line : whole)
        checkLine(line);
    return 0;
}
