// Small formats without a library on this system: BMP, TGA, farbfeld and QOI.

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {
namespace {

// Reads a byte range with a failure flag that stays set. A read past the end yields 0 and clears
// ok_, so callers can read several fields in a row and test ok() once before relying on them.
class Cursor {
  public:
    explicit Cursor(Bytes bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}
    // The position is compared first so that the subtraction cannot wrap, and no sum is formed
    // that could overflow.
    bool has(std::size_t n) const { return at_ <= bytes_.size() && bytes_.size() - at_ >= n; }
    std::uint8_t u8() { return has(1) ? bytes_[at_++] : (ok_ = false, 0); }
    // Bytes 34 12 (hex) read with n = 2 give 0x1234. At most 4 bytes fit the result.
    std::uint32_t le(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v |= std::uint32_t{u8()} << (8 * i);
        }
        return v;
    }
    std::uint32_t be(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 8) | u8();
        }
        return v;
    }
    // Moves without a check; a position past the end shows up as a failure at the next read.
    void seek(std::size_t at) { at_ = at; }
    std::size_t at() const { return at_; }
    bool ok() const { return ok_; }

  private:
    Bytes bytes_;
    std::size_t at_;
    bool ok_ = true;
};

base::Unexpected<std::string> fail(const char* format, const char* what) {
    return base::unexpected(std::string(format) + ": " + what);
}

}  // namespace

// Reading starts behind the 8-byte magic, which is not compared here. A pixel is four big-endian
// 16-bit samples, 8 bytes in all.
DecodeResult decode_farbfeld(Bytes bytes) {
    Cursor in(bytes, 8);
    std::uint32_t w = in.be(4), h = in.be(4);
    if (!in.ok()) {
        return fail("farbfeld", "truncated header");
    }
    if (auto limit = check_memory_limit(w, h, 8)) {
        return base::unexpected(*limit);
    }
    // Tested before the allocation, so a short file with a large declared size gets no picture.
    if (!in.has(static_cast<std::size_t>(w) * h * 8)) {
        return fail("farbfeld", "truncated pixel data");
    }
    Raster out = Raster::zeroed(w, h, PixelLayout::Rgba16);
    for (std::size_t i = 0; i < out.data.size(); i += 2) {
        // be() yields the value itself, and copying its bytes stores it in native order, as Raster
        // requires.
        std::uint16_t v = static_cast<std::uint16_t>(in.be(2));
        std::memcpy(&out.data[i], &v, 2);
    }
    return out;
}

// Each step of the loop emits one pixel: either a repeat of the last one or the result of the next
// code. The codes build on the previous pixel and on a 64-entry table of earlier pixels, so both
// must be kept exactly as the encoder kept them.
DecodeResult decode_qoi(Bytes bytes) {
    Cursor in(bytes, 4);
    std::uint32_t w = in.be(4), h = in.be(4);
    std::uint8_t channels = in.u8();
    in.u8();  // colour space: informative only
    if (!in.ok() || (channels != 3 && channels != 4)) {
        return fail("QOI", "invalid header");
    }
    if (auto limit = check_memory_limit(w, h, channels)) {
        return base::unexpected(*limit);
    }
    Raster out = Raster::zeroed(w, h, channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    // The format fixes the starting state: an all-zero table and an opaque black previous pixel.
    std::uint8_t index[64][4] = {};
    std::uint8_t px[4] = {0, 0, 0, 255};
    std::size_t count = static_cast<std::size_t>(w) * h;
    int run = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (run > 0) {
            --run;
        } else {
            std::uint8_t b = in.u8();
            // The two full-byte tags come first, because their top two bits also match the run
            // code tested last.
            if (b == 0xFE) {
                px[0] = in.u8(), px[1] = in.u8(), px[2] = in.u8();
            } else if (b == 0xFF) {
                px[0] = in.u8(), px[1] = in.u8(), px[2] = in.u8(), px[3] = in.u8();
            } else if ((b & 0xC0) == 0x00) {
                // The top two bits are 0 here, so b itself is a table position from 0 to 63.
                std::memcpy(px, index[b], 4);
            } else if ((b & 0xC0) == 0x40) {
                // Each 2-bit difference is stored plus 2, and sums wrap modulo 256. Code 0x7A
                // holds 3, 2, 2: red grows by 1, green and blue stay.
                px[0] += ((b >> 4) & 3) - 2;
                px[1] += ((b >> 2) & 3) - 2;
                px[2] += (b & 3) - 2;
            } else if ((b & 0xC0) == 0x80) {
                std::uint8_t b2 = in.u8();
                // Green's difference is stored plus 32; red and blue are stored relative to it,
                // plus 8. Bytes 0xA1 0x97 give dg = 1, so red changes by 1 - 8 + 9 = 2 and blue by
                // 1 - 8 + 7 = 0.
                int dg = (b & 0x3F) - 32;
                px[0] += dg - 8 + ((b2 >> 4) & 0x0F);
                px[1] += dg;
                px[2] += dg - 8 + (b2 & 0x0F);
            } else {
                // The stored length is one less than the run, and this step emits the first pixel
                // itself: 0xC2 sets run to 2 for three pixels in total.
                run = b & 0x3F;
            }
            if (!in.ok()) {
                return fail("QOI", "truncated pixel data");
            }
            // Alpha takes part in the slot number even for 3-channel pictures, where px[3] is kept
            // but not copied out.
            std::memcpy(index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
        }
        std::memcpy(&out.data[i * channels], px, channels);
    }
    return out;
}

namespace {

// Run-length coded 8- and 4-bit BMPs. Pixels a delta skips stay black.
DecodeResult decode_bmp_rle(Bytes bytes, std::size_t offset, std::int64_t w, std::int64_t h,
                            std::uint32_t bits, bool top_down,
                            const std::vector<std::array<std::uint8_t, 3>>& palette) {
    // Skipped pixels are black, so the picture starts zeroed; that waits for the first code.
    Cursor in(bytes, offset);
    if (!in.has(2)) {
        return fail("BMP", "truncated pixel data");
    }
    Raster out = Raster::zeroed(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                PixelLayout::Rgb8);
    std::int64_t x = 0, row = 0;
    // Pixels beyond the right edge or the last row are counted but not written, and x does not
    // wrap to the next row. An index outside the palette is drawn black.
    auto put = [&](unsigned index) {
        if (x < w && row < h) {
            std::int64_t y = top_down ? row : h - 1 - row;
            auto rgb = index < palette.size() ? palette[index] : std::array<std::uint8_t, 3>{};
            std::memcpy(&out.data[(y * w + x) * 3], rgb.data(), 3);
        }
        ++x;
    };
    // A pass consumes at least two bytes, so the loop ends at the latest when the data runs out.
    while (row < h) {
        std::uint8_t count = in.u8(), value = in.u8();
        if (!in.ok()) {
            return fail("BMP", "truncated pixel data");
        }
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                // In 4-bit files the two halves of the byte alternate, high half first: count 5
                // with value 0x12 draws 1, 2, 1, 2, 1.
                put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
            }
        } else if (value == 0) {
            x = 0, ++row;
        } else if (value == 1) {
            // The end-of-picture code may come early; the rows not reached stay black.
            break;
        } else if (value == 2) {
            // A delta moves right and down from the current position, without returning to the
            // start of a row.
            x += in.u8();
            row += in.u8();
        } else {
            // Literal pixels. Five 4-bit pixels take 3 bytes, an odd number, so one padding byte
            // follows.
            std::size_t run_bytes = bits == 8 ? value : (value + 1u) / 2;
            std::uint8_t pair = 0;
            for (unsigned i = 0; i < value; ++i) {
                if (bits == 8) {
                    put(in.u8());
                    continue;
                }
                if (i % 2 == 0) {
                    pair = in.u8();
                }
                put(i % 2 == 0 ? pair >> 4 : pair & 0x0F);
            }
            if (run_bytes % 2 == 1) {
                in.u8();  // runs are padded to a 16-bit boundary
            }
        }
        // Catches data that ended inside a literal run or a delta, after the check on the code
        // itself.
        if (!in.ok()) {
            return fail("BMP", "truncated pixel data");
        }
    }
    return out;
}

}  // namespace

// Reads the header fields, then the palette for depths up to 8 bits, and last the pixels.
// Run-length data goes to decode_bmp_rle; the other kinds share one loop over rows of fixed
// stride.
DecodeResult decode_bmp(Bytes bytes) {
    Cursor in(bytes, 10);
    std::uint32_t offset = in.le(4);
    std::uint32_t header = in.le(4);
    if (!in.ok() || header < 12) {
        return fail("BMP", "invalid header");
    }
    std::int64_t w, h;
    std::uint32_t bits, compression = 0, colors = 0;
    // Order is red, green, blue, alpha. These defaults serve 32-bit files without masks of their
    // own, and the zero alpha mask means the fourth byte is ignored.
    std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (header == 12) {
        // The 12-byte header stores its sizes in 16 bits, the longer ones in 32.
        w = in.le(2), h = static_cast<std::int16_t>(in.le(2));
        in.le(2);
        bits = in.le(2);
    } else {
        w = static_cast<std::int32_t>(in.le(4));
        h = static_cast<std::int32_t>(in.le(4));
        in.le(2);
        bits = in.le(2);
        compression = in.le(4);
        in.seek(14 + 32);
        colors = in.le(4);
        if (compression == 3 || compression == 6) {
            // The masks start at byte 54 of the file, whether they follow a 40-byte header or
            // belong to a longer one.
            in.seek(14 + 40);
            for (int i = 0; i < (header >= 56 || compression == 6 ? 4 : 3); ++i) {
                masks[i] = in.le(4);
            }
        } else if (bits == 16) {
            // Without masks, 16-bit pixels have five bits per channel.
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        }
    }
    // A negative height marks rows stored top to bottom. h is 64 bits wide, so negating the
    // smallest 32-bit value is well defined; the result, 2147483648, is then rejected below.
    bool top_down = h < 0;
    h = top_down ? -h : h;
    if (!in.ok() || w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
        return fail("BMP", "invalid header");
    }
    bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    if (compression != 0 && compression != 3 && compression != 6 && !rle) {
        return fail("BMP", "unsupported compression");
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return fail("BMP", "unsupported bit depth");
    }
    if (auto limit = check_memory_limit(w, h, 4)) {
        return base::unexpected(*limit);
    }
    // Palette, for 1, 4 and 8 bits.
    std::vector<std::array<std::uint8_t, 3>> palette;
    if (bits <= 8) {
        // A colour count of 0 stands for the full 2^bits. Reading stops at 256 entries, as an
        // index has at most 8 bits.
        std::size_t entries = colors ? colors : (1u << bits);
        std::size_t entry_size = header == 12 ? 3 : 4;
        Cursor p(bytes, 14 + header);
        for (std::size_t i = 0; i < entries && i < 256; ++i) {
            std::uint8_t b = p.u8(), g = p.u8(), r = p.u8();
            if (entry_size == 4) {
                p.u8();
            }
            palette.push_back({r, g, b});
        }
        if (!p.ok()) {
            return fail("BMP", "truncated palette");
        }
    }
    bool alpha = bits == 32 && masks[3] != 0;
    if (rle) {
        return decode_bmp_rle(bytes, offset, w, h, bits, top_down, palette);
    }
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, rounded up to 12 bytes.
    std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
    // Dividing the available bytes by the stride avoids a product that could overflow. The stride
    // is at least 4 because w is positive.
    if (offset > bytes.size() || (bytes.size() - offset) / stride < static_cast<std::size_t>(h)) {
        return fail("BMP", "truncated pixel data");
    }
    Raster out = Raster::zeroed(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    // Scales the bits under the mask to 0..255: with mask 0x7C00, the value 0x4000 is 16 of 31 and
    // gives 131. A zero mask must return early, since it has no lowest set bit and would lead to a
    // division by zero.
    auto channel = [](std::uint32_t value, std::uint32_t mask) -> std::uint8_t {
        if (mask == 0) {
            return 255;
        }
        int shift = __builtin_ctz(mask);
        std::uint32_t max = mask >> shift;
        return static_cast<std::uint8_t>(((value & mask) >> shift) * 255 / max);
    };
    std::size_t bpp = bytes_per_pixel(out.layout);
    for (std::int64_t row = 0; row < h; ++row) {
        const std::uint8_t* src = bytes.data() + offset + row * stride;
        std::int64_t y = top_down ? row : h - 1 - row;
        std::uint8_t* dst = out.data.data() + y * out.row_bytes();
        for (std::int64_t x = 0; x < w; ++x, dst += bpp) {
            if (bits <= 8) {
                std::size_t bit = static_cast<std::size_t>(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                auto rgb = index < palette.size() ? palette[index] : std::array<std::uint8_t, 3>{};
                std::memcpy(dst, rgb.data(), 3);
            } else if (bits == 24) {
                dst[0] = src[3 * x + 2], dst[1] = src[3 * x + 1], dst[2] = src[3 * x];
            } else {
                // The top byte is widened to unsigned before its shift, so that it cannot run into
                // the sign bit of an int.
                std::uint32_t v = bits == 16 ? std::uint32_t{src[2 * x]} | (src[2 * x + 1] << 8)
                                             : std::uint32_t{src[4 * x]} | (src[4 * x + 1] << 8) |
                                                   (src[4 * x + 2] << 16) |
                                                   (std::uint32_t{src[4 * x + 3]} << 24);
                // bpp is 3 or 4 here, so the alpha mask is used only when the picture has an alpha
                // channel.
                for (std::size_t c = 0; c < bpp; ++c) {
                    dst[c] = channel(v, masks[c]);
                }
            }
        }
    }
    return out;
}

DecodeResult decode_tga(Bytes bytes) {
    Cursor in(bytes);
    std::uint8_t id_length = in.u8(), map_type = in.u8(), type = in.u8();
    std::uint32_t map_first = in.le(2), map_length = in.le(2);
    std::uint8_t map_bits = in.u8();
    in.le(4);  // origin
    std::uint32_t w = in.le(2), h = in.le(2);
    std::uint8_t bits = in.u8(), descriptor = in.u8();
    if (!in.ok() || w == 0 || h == 0) {
        return fail("TGA", "invalid header");
    }
    bool rle = type >= 9;
    // Run-length types are the plain types plus 8: type 10 is run-length coded true colour, base
    // type 2.
    std::uint8_t base_type = rle ? type - 8 : type;
    bool mapped = base_type == 1, gray = base_type == 3;
    if ((base_type != 1 && base_type != 2 && base_type != 3) || (mapped && map_type != 1) ||
        (gray && bits != 8) || (mapped && bits != 8) ||
        (base_type == 2 && bits != 16 && bits != 24 && bits != 32)) {
        return fail("TGA", "unsupported picture type");
    }
    if (auto limit = check_memory_limit(w, h, 4)) {
        return base::unexpected(*limit);
    }
    in.seek(18 + id_length);
    std::vector<std::array<std::uint8_t, 4>> palette;
    // Serves both palette entries and direct pixels. With 15 or 16 bits each channel has five,
    // scaled so that 31 becomes 255, and the top bit is ignored. Otherwise the bytes are blue,
    // green, red, and alpha at depth 32.
    auto read_color = [&in](std::uint8_t depth) -> std::array<std::uint8_t, 4> {
        if (depth == 16 || depth == 15) {
            std::uint32_t v = in.le(2);
            auto c5 = [](std::uint32_t x) {
                return static_cast<std::uint8_t>((x & 31) * 255 / 31);
            };
            return {c5(v >> 10), c5(v >> 5), c5(v), 255};
        }
        std::uint8_t b = in.u8(), g = in.u8(), r = in.u8();
        std::uint8_t a = depth == 32 ? in.u8() : 255;
        return {r, g, b, a};
    };
    // A colour map is read even when the pixels do not use it, because the pixel data starts
    // behind it.
    if (map_type == 1) {
        for (std::uint32_t i = 0; i < map_length; ++i) {
            palette.push_back(read_color(map_bits));
        }
    }
    bool alpha = !gray && (bits == 32 || (mapped && map_bits == 32));
    PixelLayout layout = gray ? PixelLayout::Gray8 : alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    std::size_t bpp = bytes_per_pixel(layout);
    std::size_t count = static_cast<std::size_t>(w) * h;
    // The smallest pixel data that can describe the picture: a packet of 128 pixels in run-length
    // files. A header alone gets no picture allocated.
    std::size_t stored = mapped || gray ? 1 : (bits + 7u) / 8;
    // For 300 pixels of 24 bits, run-length coding needs at least 3 packets of 1 + 3 bytes, 12 in
    // all.
    std::size_t least = rle ? (count + 127) / 128 * (1 + stored) : count * stored;
    if (!in.ok() || !in.has(least)) {
        return fail("TGA", "truncated pixel data");
    }
    Raster out = Raster::zeroed(w, h, layout);
    auto read_pixel = [&](std::uint8_t* dst) {
        if (gray) {
            dst[0] = in.u8();
            return;
        }
        std::array<std::uint8_t, 4> c{};
        if (mapped) {
            std::uint32_t index = in.u8();
            // The map may begin at a number other than 0: with map_first 16, index 18 is entry 2.
            // An index outside it leaves c zero, which is black, and transparent if the layout has
            // alpha.
            if (index >= map_first && index - map_first < palette.size()) {
                c = palette[index - map_first];
            }
        } else {
            c = read_color(bits);
        }
        std::memcpy(dst, c.data(), bpp);
    };
    // Pixels are stored from the bottom row up unless the descriptor says otherwise.
    bool top = descriptor & 0x20, right = descriptor & 0x10;
    // Turns a position in stored order into its place in the picture. With w = 4, h = 3 and
    // bottom-up rows, i = 1 lands at x = 1, y = 2.
    auto target = [&](std::size_t i) {
        std::size_t row = i / w, col = i % w;
        std::size_t y = top ? row : h - 1 - row;
        std::size_t x = right ? w - 1 - col : col;
        return out.data.data() + (y * w + x) * bpp;
    };
    // Without run-length coding each pixel counts as a packet of one. Packets may cross from one
    // row to the next, and any excess in the last one is dropped by the i < count test.
    for (std::size_t i = 0; i < count && in.ok();) {
        std::size_t repeat = 1;
        bool packet_rle = false;
        if (rle) {
            std::uint8_t head = in.u8();
            // Head 0x82 means one stored pixel repeated 3 times; 0x02 means 3 stored pixels.
            repeat = (head & 0x7F) + 1u;
            packet_rle = head & 0x80;
        }
        const std::uint8_t* first = nullptr;
        for (std::size_t k = 0; k < repeat && i < count; ++k, ++i) {
            std::uint8_t* dst = target(i);
            if (packet_rle && k > 0) {
                std::memcpy(dst, first, bpp);
            } else {
                read_pixel(dst);
                // Points into out.data, which is not resized during the loop, so it stays valid
                // for the copies.
                first = dst;
            }
        }
    }
    if (!in.ok()) {
        return fail("TGA", "truncated pixel data");
    }
    return out;
}

}  // namespace tovra::finder
