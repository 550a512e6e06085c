// A store page as the catalogue host serves it: the HTML around the embedded server data, that
// data's JSON, and the compatibility text in it that says which system version the app needs.
// Whatever the page holds, the answer is a version word or nothing.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/store/core/Catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    const auto minimum =
        tovra::store::storePageMacRequirement(html, "https://apps.example.com/app/id1");
    if (minimum && (minimum->empty() || minimum->find_first_of(" \t\n\r\f\v") != std::string::npos))
        std::abort();
    return 0;
}
