// The record stream the privacy tool hands the engine decides what the engine deletes: a cut or
// damaged stream must be refused whole, and what is accepted must be exactly what was written.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/privacy/privacy/Records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    auto records = tovra::privacy::readRecords(stream);
    if (!records)
        return 0;
    std::string again;
    for (const auto& r : *records) {
        again += r.letter;
        again += '\0';
        for (const auto& f : r.fields) {
            again += f;
            again += '\0';
        }
    }
    if (again != stream)
        __builtin_trap();
    return 0;
}
