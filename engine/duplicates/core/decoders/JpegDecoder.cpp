// JPEG through libjpeg's own interface: TurboJPEG reports an error that follows any warning as a
// warning, which would pass an undecoded picture on as a good one.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {
namespace {

// A progressive file may repeat scans without end, each one a full pass over the picture.
constexpr int kMaxScans = 500;

// Everything libjpeg touches lives here, in plain C types: a fatal error leaves the decoding
// steps below by longjmp, which must not skip a C++ destructor.
struct Decoder {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf fail;
    char message[JMSG_LENGTH_MAX];
};

Decoder& decoder_of(j_common_ptr info) {
    // `errors` is the first member libjpeg reaches through `info->err`.
    return *reinterpret_cast<Decoder*>(reinterpret_cast<char*>(info->err) -
                                       offsetof(Decoder, errors));
}

[[noreturn]] void on_error(j_common_ptr info) {
    Decoder& d = decoder_of(info);
    (*info->err->format_message)(info, d.message);
    std::longjmp(d.fail, 1);
}

// Warnings (stray bytes before a marker, a file cut short) leave a picture that viewers show,
// so they are not failures.
void on_message(j_common_ptr, int) {}

void on_progress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        Decoder& d = decoder_of(info);
        std::snprintf(d.message, sizeof d.message, "Progressive JPEG image has more than %d scans",
                      kMaxScans);
        std::longjmp(d.fail, 1);
    }
}

bool read_header(Decoder& d, const std::uint8_t* data, std::size_t size) {
    if (setjmp(d.fail) != 0) {
        return false;
    }
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    return true;
}

// Adobe writes CMYK JPEGs inverted; that is the common case in the wild.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
        for (int c = 0; c < 3; ++c) {
            rgb[c] = static_cast<std::uint8_t>(cmyk[c] * cmyk[3] / 255);
        }
    }
}

// With `cmyk_row`, each row is read into it and converted into the RGB target, so the CMYK form
// of the picture never exists whole.
bool read_pixels(Decoder& d, J_COLOR_SPACE space, std::uint8_t* target, std::size_t pitch,
                 std::uint8_t* cmyk_row) {
    if (setjmp(d.fail) != 0) {
        return false;
    }
    d.info.out_color_space = space;
    d.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d.info);
    while (d.info.output_scanline < d.info.output_height) {
        std::uint8_t* out = target + static_cast<std::size_t>(d.info.output_scanline) * pitch;
        JSAMPROW row = cmyk_row != nullptr ? cmyk_row : out;
        jpeg_read_scanlines(&d.info, &row, 1);
        if (cmyk_row != nullptr) {
            cmyk_to_rgb(cmyk_row, out, d.info.output_width);
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

DecodeResult decode_jpeg(Bytes bytes, bool gray_only) {
    Decoder d{};
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = on_error;
    d.errors.emit_message = on_message;
    d.progress.progress_monitor = on_progress;
    jpeg_create_decompress(&d.info);
    d.info.progress = &d.progress;
    struct Cleanup {
        Decoder& d;
        ~Cleanup() { jpeg_destroy_decompress(&d.info); }
    } cleanup{d};

    if (!read_header(d, bytes.data(), bytes.size())) {
        return base::unexpected(std::string(d.message));
    }
    const std::uint32_t width = d.info.image_width;
    const std::uint32_t height = d.info.image_height;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    // The luma plane of a YCbCr picture is its gray form; CMYK needs the full conversion.
    const bool gray = d.info.jpeg_color_space == JCS_GRAYSCALE || (gray_only && !cmyk);
    const std::size_t bpp = gray ? 1 : 3;
    if (auto limit = check_memory_limit(width, height, bpp)) {
        return base::unexpected(*limit);
    }
    Raster out = Raster::zeroed(width, height, gray ? PixelLayout::Gray8 : PixelLayout::Rgb8);
    std::vector<std::uint8_t> cmyk_row(cmyk ? static_cast<std::size_t>(width) * 4 : 0);
    const J_COLOR_SPACE space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    if (!read_pixels(d, space, out.data.data(), static_cast<std::size_t>(width) * bpp,
                     cmyk ? cmyk_row.data() : nullptr)) {
        return base::unexpected(std::string(d.message));
    }
    return out;
}

}  // namespace tovra::finder
