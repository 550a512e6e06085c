#include <turbojpeg.h>

#include <memory>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {

DecodeResult decode_jpeg(Bytes bytes, bool gray_only) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) {
        return base::unexpected(std::string(tjGetErrorStr2(nullptr)));
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return base::unexpected(std::string(tjGetErrorStr2(handle.get())));
    }
    bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // The luma plane of a YCbCr picture is its gray form; CMYK needs the full conversion.
    bool gray = colorspace == TJCS_GRAY || (gray_only && !cmyk);
    std::size_t bpp = gray ? 1 : cmyk ? 4 : 3;
    if (auto limit = check_memory_limit(width, height, bpp)) {
        return base::unexpected(*limit);
    }
    Raster out = Raster::blank(width, height, gray ? PixelLayout::Gray8 : PixelLayout::Rgb8);
    std::vector<std::uint8_t> cmyk_pixels;
    std::uint8_t* target = out.data.data();
    if (cmyk) {
        cmyk_pixels.resize(static_cast<std::size_t>(width) * height * 4);
        target = cmyk_pixels.data();
    }
    int format = gray ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    // A progressive file may repeat scans without end, each one a full pass over the picture;
    // the library stops after 500.
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), target, width, 0, height, format,
                      TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        return base::unexpected(std::string(tjGetErrorStr2(handle.get())));
    }
    if (cmyk) {
        // Adobe writes CMYK JPEGs inverted; that is the common case in the wild.
        for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
            const std::uint8_t* p = &cmyk_pixels[4 * i];
            for (int c = 0; c < 3; ++c) {
                out.data[3 * i + c] = static_cast<std::uint8_t>(p[c] * p[3] / 255);
            }
        }
    }
    return out;
}

}  // namespace tovra::finder
