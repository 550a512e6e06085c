/*
 * Finds the EXIF block inside an image file and answers two questions from it: which way up the
 * picture is, and whether a camera's tags are present. Both public readers choose a container
 * walker by signature; the walker returns a view of the TIFF block, and a directory parser reads
 * its entries in the block's own byte order. A walker that finds nothing returns an empty view,
 * which the parsers reject by its size, so cut-off input ends as "no answer" and not as an error.
 * AVIF is read for orientation only, from a copy of the item that the decoder module hands back.
 */
#include "engine/duplicates/core/common/image/ExifOrientation.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/duplicates/core/common/image/DecoderModule.h"

namespace tovra::finder {
namespace {

// Builds the number from its most significant byte down, so little-endian input is walked
// backwards: tag 274 (0x0112) is stored as 12 01, and the loop takes 01 first, then 12. Nothing is
// checked against the size here; callers must have proved that at + n lies inside the block. More
// than 4 bytes would not fit the result.
std::uint32_t read_u(Bytes b, std::size_t at, int n, bool little) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        std::uint32_t byte = b[at + (little ? n - 1 - i : i)];
        v = (v << 8) | byte;
    }
    return v;
}

// Input too short for the magic is a plain mismatch, so callers may probe at an offset without
// checking the size first. A magic holding zero bytes must come with an explicit length, since a
// bare literal would be cut at its first zero.
bool has_magic_at(Bytes b, std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() &&
           std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

// The TIFF block inside a JPEG's APP1 "Exif" segment.
Bytes jpeg_exif(Bytes b) {
    // The walk starts behind the two-byte start marker, which the callers have already matched.
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        std::uint8_t marker = b[at + 1];
        // These markers stand alone without a length field; reading one would take the next
        // marker's bytes for a length.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        // Compressed data follows the start of scan, so there are no more segments to walk.
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        // The length counts its own two bytes but not the marker: a length of 10 means 8 bytes of
        // content from at + 4, and the next marker at at + 12. A length below 2 would make the
        // subtraction below wrap.
        std::size_t length = read_u(b, at + 2, 2, false);
        if (length < 2 || at + 2 + length > b.size()) {
            break;
        }
        Bytes segment = b.subspan(at + 4, length - 2);
        if (marker == 0xE1 && has_magic_at(segment, std::string_view("Exif\0\0", 6))) {
            return segment.subspan(6);
        }
        at += 2 + length;
    }
    return {};
}

Bytes png_exif(Bytes b) {
    for (std::size_t at = 8; at + 12 <= b.size();) {
        std::size_t length = read_u(b, at, 4, false);
        // Subtracting from the size is sound because the loop condition keeps at + 12 within it.
        // The 12 bytes are the chunk's length, type and checksum.
        if (length > b.size() - at - 12) {
            break;
        }
        if (has_magic_at(b, "eXIf", at + 4)) {
            return b.subspan(at + 8, length);
        }
        if (has_magic_at(b, "IDAT", at + 4) || has_magic_at(b, "IEND", at + 4)) {
            break;
        }
        at += 12 + length;
    }
    return {};
}

Bytes webp_exif(Bytes b) {
    for (std::size_t at = 12; at + 8 <= b.size();) {
        std::size_t length = read_u(b, at + 4, 4, true);
        if (length > b.size() - at - 8) {
            break;
        }
        if (has_magic_at(b, "EXIF", at)) {
            Bytes block = b.subspan(at + 8, length);
            // Some writers keep the JPEG-style prefix.
            return has_magic_at(block, std::string_view("Exif\0\0", 6)) ? block.subspan(6) : block;
        }
        // RIFF chunks are padded to an even size and the padding is not counted: a length of 5
        // moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + length + (length & 1);
    }
    return {};
}

// The Exif item of an AVIF file, read through libavif's container parser (in the decoder module).
std::optional<std::uint8_t> avif_orientation(Bytes b) {
    // The view below points into this vector, which therefore has to live until the orientation
    // has been read.
    const std::vector<std::uint8_t> item = avif_exif_item(b);
    Bytes exif(item);
    // The item may start with the offset of the TIFF header; find the header itself.
    for (std::size_t at = 0; at + 4 <= exif.size() && at <= 16; ++at) {
        if (has_magic_at(exif, std::string_view("II*\0", 4), at) ||
            has_magic_at(exif, std::string_view("MM\0*", 4), at)) {
            return orientation_from_tiff_block(exif.subspan(at));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> orientation_from_tiff_block(Bytes tiff) {
    if (tiff.size() < 8) {
        return std::nullopt;
    }
    bool little = tiff[0] == 'I';
    if (!(has_magic_at(tiff, std::string_view("II*\0", 4)) ||
          has_magic_at(tiff, std::string_view("MM\0*", 4)))) {
        return std::nullopt;
    }
    // The primary picture's directory, then the thumbnail's: the first Orientation entry counts.
    std::size_t ifd = read_u(tiff, 4, 4, little);
    // At most two directories are followed, which also ends the walk when a link points back to an
    // earlier one. An offset of 0 means there is no further directory.
    for (int directory = 0; directory < 2 && ifd != 0; ++directory) {
        if (ifd + 2 > tiff.size()) {
            return std::nullopt;
        }
        std::size_t count = read_u(tiff, ifd, 2, little);
        // The 4 extra bytes are the link to the next directory, read after the entries.
        if (ifd + 2 + count * 12 + 4 > tiff.size()) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t entry = ifd + 2 + i * 12;
            if (read_u(tiff, entry, 2, little) != 274) {
                continue;
            }
            std::uint32_t type = read_u(tiff, entry + 2, 2, little);
            std::uint32_t values = read_u(tiff, entry + 4, 4, little);
            if (values == 0) {
                return std::nullopt;
            }
            // Values shorter than 4 bytes sit at the start of the field, so the width must follow
            // the type: big-endian 00 06 00 00 is 6 as a two-byte value but 393216 as a four-byte
            // one.
            std::uint32_t v = type == 3 || type == 8   ? read_u(tiff, entry + 8, 2, little)
                              : type == 4 || type == 9 ? read_u(tiff, entry + 8, 4, little)
                              : type == 1 || type == 6 ? tiff[entry + 8]
                                                       : 0;
            // An Orientation entry with an unusable value ends the search too; the thumbnail's
            // directory is not asked instead.
            if (v >= 1 && v <= 8) {
                return static_cast<std::uint8_t>(v);
            }
            return std::nullopt;
        }
        ifd = read_u(tiff, ifd + 2 + count * 12, 4, little);
    }
    return std::nullopt;
}

namespace {

// Whether the directory at `ifd` of `tiff` holds one of `tags`; `pointer` gets the offset of
// the EXIF sub-directory when it lists one.
bool directory_has(Bytes tiff, std::size_t ifd, bool little,
                   std::initializer_list<std::uint32_t> tags, std::size_t* pointer) {
    if (ifd + 2 > tiff.size())
        return false;
    const std::size_t count = read_u(tiff, ifd, 2, little);
    if (ifd + 2 + count * 12 > tiff.size())
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + i * 12;
        const std::uint32_t tag = read_u(tiff, entry, 2, little);
        // A tag with no values says nothing.
        if (read_u(tiff, entry + 4, 4, little) == 0)
            continue;
        if (std::find(tags.begin(), tags.end(), tag) != tags.end())
            return true;
        // The search goes on after noting the sub-directory, as a wanted tag may still follow.
        if (tag == 0x8769 && pointer)
            *pointer = read_u(tiff, entry + 8, 4, little);
    }
    return false;
}

// Make (0x010F) and Model (0x0110) are looked up in the first directory, DateTimeOriginal (0x9003)
// in the EXIF sub-directory it points to. An offset of 0 means no sub-directory was listed.
bool camera_in_tiff_block(Bytes tiff) {
    if (tiff.size() < 8 || !(has_magic_at(tiff, std::string_view("II*\0", 4)) ||
                             has_magic_at(tiff, std::string_view("MM\0*", 4))))
        return false;
    const bool little = tiff[0] == 'I';
    std::size_t exif = 0;
    if (directory_has(tiff, read_u(tiff, 4, 4, little), little, {0x010F, 0x0110}, &exif))
        return true;
    return exif != 0 && directory_has(tiff, exif, little, {0x9003}, nullptr);
}

}  // namespace

bool has_camera_exif(Bytes b) {
    if (has_magic_at(b, "\xFF\xD8"))
        return camera_in_tiff_block(jpeg_exif(b));
    if (has_magic_at(b, "\x89PNG"))
        return camera_in_tiff_block(png_exif(b));
    if (has_magic_at(b, "RIFF") && has_magic_at(b, "WEBP", 8))
        return camera_in_tiff_block(webp_exif(b));
    // Everything else is tried as a bare TIFF block, which the header check refuses when it is not
    // one.
    return camera_in_tiff_block(b);
}

std::optional<std::uint8_t> read_exif_orientation(Bytes b) {
    if (has_magic_at(b, "\xFF\xD8")) {
        return orientation_from_tiff_block(jpeg_exif(b));
    }
    if (has_magic_at(b, "\x89PNG")) {
        return orientation_from_tiff_block(png_exif(b));
    }
    if (has_magic_at(b, "RIFF") && has_magic_at(b, "WEBP", 8)) {
        return orientation_from_tiff_block(webp_exif(b));
    }
    if (has_magic_at(b, std::string_view("II*\0", 4)) ||
        has_magic_at(b, std::string_view("MM\0*", 4))) {
        return orientation_from_tiff_block(b);
    }
    // An ISO media file has its box size in the first 4 bytes and the type "ftyp" behind it.
    if (has_magic_at(b, "ftyp", 4)) {
        return avif_orientation(b);
    }
    return std::nullopt;
}

}  // namespace tovra::finder
