// The image readers written here rather than taken from a library; the first byte picks one.

#include <cstdint>

#include "engine/duplicates/core/common/image/Decoders.h"

using namespace tovra::finder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Bytes bytes(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            (void)decode_bmp(bytes);
            break;
        case 1:
            (void)decode_tga(bytes);
            break;
        case 2:
            (void)decode_farbfeld(bytes);
            break;
        default:
            (void)decode_qoi(bytes);
            break;
    }
    guess_image_format(bytes, "tga", true);
    return 0;
}
