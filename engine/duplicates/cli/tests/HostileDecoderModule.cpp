// A decoder module for tests, put beside copies of the programs in the real one's place: it
// forwards to the real module, except for PNG files whose bytes hold a marker, whose decoding
// allocates without end, loops or crashes as the marker says, or loops only the first time; or
// gives a new picture of noise at every decoding, or a picture it never wrote a pixel of.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/duplicates/core/common/image/DecoderModule.h"

namespace {

using namespace tovra::finder;

const DecoderTable* real = nullptr;
DecoderTable table;

DecodeResult hostile_png(Bytes bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.find("tovra-test:allocate") != std::string_view::npos) {
        for (;;) {
            auto* block = static_cast<char*>(std::malloc(4u << 20));
            if (block == nullptr)
                std::abort();
            std::memset(block, 1, 4u << 20);
        }
    }
    if (text.find("tovra-test:loop") != std::string_view::npos) {
        // Tells a test waiting to stop the scan that the picture now hangs.
        if (const char* flag = std::getenv("TOVRA_TEST_LOOPING"))
            std::fclose(std::fopen(flag, "w"));
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    }
    if (auto at = text.find("tovra-test:slow-once:"); at != std::string_view::npos) {
        // Loops unless the flag for this file's name is there; it is left for the next try.
        const char* folder = std::getenv("TOVRA_TEST_SLOW_ONCE");
        std::string flag = std::string(folder ? folder : ".") + "/" +
                           std::string(text.substr(at + 21, text.find('\n', at) - at - 21));
        if (FILE* seen = std::fopen(flag.c_str(), "r")) {
            std::fclose(seen);
            Raster picture;
            picture.width = picture.height = 32;
            picture.layout = PixelLayout::Gray8;
            for (std::uint32_t i = 0; i < 32 * 32; ++i)
                picture.data.push_back(static_cast<std::uint8_t>((i % 32) * 8 ^ (i / 32) * 5));
            return picture;
        }
        std::fclose(std::fopen(flag.c_str(), "w"));
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    }
    if (text.find("tovra-test:noise") != std::string_view::npos ||
        text.find("tovra-test:blank") != std::string_view::npos) {
        const bool noise = text.find("tovra-test:noise") != std::string_view::npos;
        static unsigned seed = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&seed)) ^
                               static_cast<unsigned>(std::time(nullptr));
        Raster picture;
        picture.width = picture.height = 32;
        picture.layout = PixelLayout::Gray8;
        picture.data.assign(32 * 32, 0);
        for (auto& pixel : picture.data)
            pixel =
                noise ? static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16) : 0;
        return picture;
    }
    if (text.find("tovra-test:crash") != std::string_view::npos) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return real->png(bytes);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const DecoderTable* tovra_image_decoders(
    const DecoderHost* host) {
    void* handle = ::dlopen(TOVRA_REAL_DECODERS, RTLD_NOW | RTLD_LOCAL);
    auto entry = handle ? reinterpret_cast<DecoderModuleEntry>(::dlsym(handle, kDecoderModuleEntry))
                        : nullptr;
    if (entry == nullptr)
        std::abort();
    real = entry(host);
    table = *real;
    table.png = &hostile_png;
    return &table;
}
