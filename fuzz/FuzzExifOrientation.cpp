// The EXIF orientation reader walks JPEG segments and TIFF directories of any file it is given.

#include <cstdint>
#include <span>

#include "engine/duplicates/core/common/image/ExifOrientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovra::finder::read_exif_orientation(std::span<const std::uint8_t>(data, size));
    return 0;
}
