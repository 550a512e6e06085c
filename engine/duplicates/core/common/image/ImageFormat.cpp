/*
 * Recognises an image file's format from its leading bytes and guards the memory a decoder is
 * about to use for it. The format guess is an ordered chain: fixed signatures, then JPEG XL and
 * the ISO media brands if the hooks are registered, and the extension last. The memory check
 * refuses a picture over the limit by itself, and otherwise draws its size from the decoding
 * budget that pictures share.
 */
#include <cstring>

#include "engine/duplicates/core/common/image/DecodeBudget.h"
#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {

// At 4 bytes per pixel the limit allows 134,217,728 pixels, so 16384 x 8192 just passes and one
// more row is refused. A refused picture takes nothing from the budget. `bytes_per_pixel` must not
// be 0, as it divides the limit.
std::optional<std::string> check_memory_limit(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t bytes_per_pixel) {
    // Checked in steps so that huge dimensions cannot overflow the product.
    if (width != 0 && height != 0 &&
        (width > kDecoderMemoryLimit || height > kDecoderMemoryLimit / width ||
         width * height > kDecoderMemoryLimit / bytes_per_pixel)) {
        return "Memory limit exceeded";
    }
    take_decode_memory(width * height * bytes_per_pixel);
    return std::nullopt;
}

namespace {

bool starts_with(Bytes bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The ISO media file's major and compatible brands, from its leading "ftyp" box.
ImageFormat iso_media_format(Bytes bytes) {
    if (!starts_with(bytes, "ftyp", 4)) {
        return ImageFormat::Unknown;
    }
    // The match at offset 4 proves that at least 8 bytes are there, so the big-endian size can be
    // read unchecked.
    std::uint32_t box = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                        (std::uint32_t{bytes[2]} << 8) | bytes[3];
    // Brands count only inside the box and inside the bytes at hand. In a box of 28 bytes the
    // major brand is at 8, the minor version at 12 and compatible brands at 16, 20 and 24.
    std::size_t end = std::min<std::size_t>(box, bytes.size());
    auto brand_is = [&](std::size_t at, std::initializer_list<std::string_view> names) {
        for (auto name : names) {
            if (at + 4 <= end && std::memcmp(bytes.data() + at, name.data(), 4) == 0) {
                return true;
            }
        }
        return false;
    };
    const std::initializer_list<std::string_view> kAvif = {"avif", "avis"};
    const std::initializer_list<std::string_view> kHeif = {"heic", "heix", "hevc", "hevx",
                                                           "heim", "heis", "mif1", "msf1"};
    // The major brand decides first; then the compatible brands, AVIF before the generic ones.
    if (brand_is(8, kAvif)) {
        return ImageFormat::Avif;
    }
    // "mif1" and "msf1" name the general container and not the codec, so a file led by them is
    // settled by its other brands: "mif1" with a compatible "avif" is AVIF, with "heic" it is
    // HEIF.
    if (brand_is(8, kHeif) && !brand_is(8, {"mif1", "msf1"})) {
        return ImageFormat::Heif;
    }
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (brand_is(at, kAvif)) {
            return ImageFormat::Avif;
        }
    }
    // Starts at the major brand again, so that a file with nothing but "mif1" or "msf1" still
    // counts as HEIF.
    for (std::size_t at = 8; at + 4 <= end; at += 4) {
        if (brand_is(at, kHeif)) {
            return ImageFormat::Heif;
        }
    }
    return ImageFormat::Unknown;
}

}  // namespace

ImageFormat guess_image_format(Bytes bytes, std::string_view extension, bool hooks_registered) {
    if (starts_with(bytes, "\xFF\xD8\xFF")) {
        return ImageFormat::Jpeg;
    }
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) {
        return ImageFormat::Png;
    }
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) {
        return ImageFormat::Gif;
    }
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) {
        return ImageFormat::Webp;
    }
    if (starts_with(bytes, std::string_view("II*\0", 4)) ||
        starts_with(bytes, std::string_view("MM\0*", 4))) {
        return ImageFormat::Tiff;
    }
    if (starts_with(bytes, "BM")) {
        return ImageFormat::Bmp;
    }
    if (starts_with(bytes, "farbfeld")) {
        return ImageFormat::Farbfeld;
    }
    if (starts_with(bytes, "qoif")) {
        return ImageFormat::Qoi;
    }
    if (starts_with(bytes, "\x76\x2F\x31\x01")) {
        return ImageFormat::OpenExr;
    }
    // Without the hooks these files stay unknown, even though their signatures are present.
    if (hooks_registered) {
        // A JPEG XL file is either a bare codestream (FF 0A) or a container that opens with a
        // 12-byte signature box.
        if (starts_with(bytes, "\xFF\x0A") ||
            starts_with(bytes, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) {
            return ImageFormat::JpegXl;
        }
        if (auto iso = iso_media_format(bytes); iso != ImageFormat::Unknown) {
            return iso;
        }
    }
    // Asked last, so a PNG that is named .tga is still decoded as PNG.
    if (extension == "tga") {
        return ImageFormat::Tga;
    }
    return ImageFormat::Unknown;
}

}  // namespace tovra::finder
