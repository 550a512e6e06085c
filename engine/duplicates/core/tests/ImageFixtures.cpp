/*
 * Makes repeatable RGB pictures and writes them out in many image formats, some through codec
 * libraries and some byte by byte, so that tests can load them back and compare. A picture from
 * make_picture goes to one of the writers, and mean_difference later scores what a decoder
 * returned, after to_rgb8 has brought both sides to one layout. The RGB writers expect tightly
 * packed Rgb8 rows, while write_bmp_rle8 expects one gray byte per pixel. Library calls checked
 * through require end in an exception; the HEIF, AVIF and JPEG XL writers report failure by
 * returning false. Calls share no state.
 */
#include "ImageFixtures.h"

#include <ImfRgbaFile.h>
#include <avif/avif.h>
#include <gif_lib.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace tovra::finder::testing {
namespace {

// The casts keep only the low 16 bits, high byte first: 274 (0x0112) becomes the bytes 01 12.
// Wider values lose their upper bits without notice, so callers split them first.
void put16be(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}
void put32be(std::string& s, std::uint32_t v) {
    put16be(s, v >> 16);
    put16be(s, v & 0xFFFF);
}
void put16le(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}
// Low half first, the mirror of put32be: 54 becomes 36 00 00 00.
void put32le(std::string& s, std::uint32_t v) {
    put16le(s, v & 0xFFFF);
    put16le(s, v >> 16);
}

// Turns a failed library call into an exception, so a test stops at the broken fixture and does
// not go on to blame the loader for a bad file.
void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("fixture: ") + what);
    }
}

}  // namespace

// Replaces any file already at the path. The stream is a temporary, so it is flushed and closed at
// the end of the statement and the file can be read back as soon as this returns.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Draws all random parameters before it looks at the size, and places everything in fractions of
// the width and height. The same seed therefore gives the same scene at another size, only scaled.
// The order of the draws is part of the result: adding or moving one changes the picture of every
// seed, and with it the distances the tests compare against.
Raster make_picture(std::uint32_t seed, std::uint32_t width, std::uint32_t height) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Like a photograph, nothing is flat: shaded blobs over a sum of random low-frequency waves.
    struct Wave {
        float fx, fy, phase, amplitude;
    };
    struct Blob {
        float x, y, r, cr, cg, cb;
    };
    std::vector<Wave> waves(5);
    // The frequencies lie between -30 and 30 radians across the picture, so a wave repeats at most
    // about 4.8 times along an axis. Amplitudes lie between 12 and 24.
    for (auto& w : waves) {
        // Wavelengths of a few hash-grid cells: structure at the scale the hash sees.
        w = {(unit(random) - 0.5f) * 60, (unit(random) - 0.5f) * 60, unit(random) * 6.28f,
             12 + 12 * unit(random)};
    }
    std::vector<Blob> blobs(5);
    for (auto& b : blobs) {
        b = {unit(random),       unit(random),       0.08f + 0.2f * unit(random),
             unit(random) * 255, unit(random) * 255, unit(random) * 255};
    }
    Raster out = Raster::blank(width, height, PixelLayout::Rgb8);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            float fx = static_cast<float>(x) / width, fy = static_cast<float>(y) / height;
            // Five waves of at most 24 each move the middle value 128 by no more than 120, so g
            // stays within 8 to 248 and the waves are not cut flat by the clamp below.
            float g = 128;
            for (const auto& w : waves) {
                g += w.amplitude * std::sin(w.fx * fx + w.fy * fy + w.phase);
            }
            // The three channels follow the same waves with different slopes, blue running against
            // red, so that colour varies as well as brightness.
            float c[3] = {g, 0.6f * g + 40, 255 - g};
            for (const auto& b : blobs) {
                // The distance is in units of the blob's radius, measured in picture fractions, so
                // a blob is an ellipse when the picture is not square. The weight falls from 0.6
                // at the centre to 0 at the rim, which leaves no hard edge.
                float d = std::hypot(fx - b.x, fy - b.y) / b.r;
                if (d < 1) {
                    // Blended over the waves, so the waves go on inside the blob.
                    float weight = 0.6f * (1.0f - d * d);
                    c[0] += weight * (b.cr - c[0]);
                    c[1] += weight * (b.cg - c[1]);
                    c[2] += weight * (b.cb - c[2]);
                }
            }
            // The index is widened before the multiplication, so a large picture does not overflow
            // 32 bits.
            std::uint8_t* p = &out.data[(static_cast<std::size_t>(y) * width + x) * 3];
            for (int i = 0; i < 3; ++i) {
                p[i] = static_cast<std::uint8_t>(std::clamp(c[i], 0.0f, 255.0f));
            }
        }
    }
    return out;
}

// Brings a decoded picture of another layout to 8-bit RGB so it can be compared sample by sample.
// Alpha is dropped without blending, gray is repeated in the three channels, and a layout the
// switch does not name comes out black.
Raster to_rgb8(const Raster& image) {
    if (image.layout == PixelLayout::Rgb8) {
        return image;
    }
    Raster out = Raster::blank(image.width, image.height, PixelLayout::Rgb8);
    std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    std::size_t bpp = bytes_per_pixel(image.layout);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = &image.data[i * bpp];
        for (int c = 0; c < 3; ++c) {
            std::uint8_t v = 0;
            switch (image.layout) {
                case PixelLayout::Gray8:
                case PixelLayout::GrayAlpha8:
                    v = s[0];
                    break;
                case PixelLayout::Rgba8:
                    v = s[c];
                    break;
                case PixelLayout::Rgba16:
                case PixelLayout::Rgb16: {
                    // Samples are copied out with memcpy because the byte buffer promises no
                    // alignment for wider types. Keeping the high byte exactly undoes the widening
                    // by 257 used in the writers: 200 becomes 51400 (0xC8C8), whose high byte is
                    // 200 again.
                    std::uint16_t w;
                    std::memcpy(&w, s + 2 * c, 2);
                    v = static_cast<std::uint8_t>(w >> 8);
                    break;
                }
                case PixelLayout::Rgba32F:
                case PixelLayout::Rgb32F: {
                    float f;
                    std::memcpy(&f, s + 4 * c, 4);
                    // Values outside 0 to 1 are clamped first, since converting an out-of-range
                    // float to a byte is undefined. Adding 0.5 rounds to nearest, so 200/255
                    // returns as 200 even if the stored float is slightly low.
                    v = static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
                    break;
                }
                default:
                    break;
            }
            out.data[i * 3 + c] = v;
        }
    }
    return out;
}

// Pictures of different sizes score 1e9, far above any tolerance, so an upper-bound check fails
// plainly and no samples are compared out of step.
double mean_difference(const Raster& a, const Raster& b) {
    Raster x = to_rgb8(a), y = to_rgb8(b);
    if (x.width != y.width || x.height != y.height) {
        return 1e9;
    }
    double sum = 0;
    for (std::size_t i = 0; i < x.data.size(); ++i) {
        sum += std::abs(int{x.data[i]} - int{y.data[i]});
    }
    return sum / static_cast<double>(x.data.size());
}

// Compresses with halved colour resolution, so even high quality is not exact. When an orientation
// is given, the pixels stay as they are and only the Exif entry asks for a turn; values outside 1
// to 8 are written unchanged, which lets tests try them.
void write_jpeg(const std::filesystem::path& path, const Raster& rgb, int quality,
                std::optional<std::uint8_t> exif_orientation) {
    tjhandle tj = tjInitCompress();
    // A null buffer makes the library allocate the output itself, which is why it must go back
    // through tjFree once the bytes are copied.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    require(tjCompress2(tj, rgb.data.data(), rgb.width, 0, rgb.height, TJPF_RGB, &jpeg, &size,
                        TJSAMP_420, quality, 0) == 0,
            "jpeg");
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    if (exif_orientation) {
        // APP1 "Exif": a big-endian TIFF block with one IFD entry, Orientation (SHORT).
        std::string tiff = std::string("MM\0*", 4);
        // The directory starts right after the 8-byte header. It holds one 12-byte entry, between
        // a 2-byte count and a 4-byte zero that says no directory follows, which makes the block 8
        // + 2 + 12 + 4 = 26 bytes.
        put32be(tiff, 8);
        put16be(tiff, 1);
        put16be(tiff, 274);
        put16be(tiff, 3);
        put32be(tiff, 1);
        // A SHORT fills only the first half of the entry's 4-byte value field, so two zero bytes
        // must follow to keep the next field in place.
        put16be(tiff, *exif_orientation);
        put16be(tiff, 0);
        put32be(tiff, 0);
        std::string app1 = "\xFF\xE1";
        // The segment length counts its own two bytes and the 6-byte Exif prefix but not the
        // marker: 2 + 6 + 26 = 34.
        put16be(app1, static_cast<std::uint32_t>(2 + 6 + tiff.size()));
        app1 += std::string("Exif\0\0", 6) + tiff;
        // Offset 2 is just behind the start-of-image marker, so the Exif segment comes before
        // everything the encoder wrote.
        bytes.insert(2, app1);
    }
    write_bytes(path, bytes);
}

void write_png(const std::filesystem::path& path, const Raster& rgb) {
    png_image image;
    // The simplified libpng API needs a cleared structure with its version set before the write
    // call. The zero row stride passed below means tightly packed rows.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = rgb.width;
    image.height = rgb.height;
    image.format = PNG_FORMAT_RGB;
    require(png_image_write_to_file(&image, path.c_str(), 0, rgb.data.data(), 0, nullptr), "png");
}

// Writes lossless LZW in strips of 16 rows. A picture 48 rows high thus has three strips, each
// compressed on its own, which the damaged-strip test relies on.
void write_tiff(const std::filesystem::path& path, const Raster& rgb) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    require(tiff != nullptr, "tiff");
    // The tags must be set before the first scanline, because they decide how rows are sized,
    // grouped and compressed.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rgb.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rgb.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        require(TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(&rgb.data[y * rgb.row_bytes()]),
                                  y, 0) == 1,
                "tiff row");
    }
    // Closing writes out the last strip and the directory; before this the file is not a complete
    // TIFF.
    TIFFClose(tiff);
}

// Encodes lossily at quality 90, so readers of this file need a tolerance. A size of zero is how
// the encoder reports failure.
void write_webp(const std::filesystem::path& path, const Raster& rgb) {
    std::uint8_t* out = nullptr;
    std::size_t size =
        WebPEncodeRGB(rgb.data.data(), static_cast<int>(rgb.width), static_cast<int>(rgb.height),
                      static_cast<int>(rgb.row_bytes()), 90, &out);
    require(size > 0, "webp");
    write_bytes(path, std::string(reinterpret_cast<char*>(out), size));
    WebPFree(out);
}

void write_gif(const std::filesystem::path& path, const Raster& rgb) {
    // A 6x6x6 colour cube palette; good enough for look-alike tests.
    std::vector<GifColorType> colors(256);
    // The index is red * 36 + green * 6 + blue with six steps per channel, so 0 to 215 are used.
    // Entries 216 to 255 stay black and only fill the table up to a power of two, which giflib
    // demands.
    for (int i = 0; i < 216; ++i) {
        colors[i] = {static_cast<GifByteType>((i / 36) * 51),
                     static_cast<GifByteType>((i / 6 % 6) * 51),
                     static_cast<GifByteType>((i % 6) * 51)};
    }
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    require(gif != nullptr, "gif open");
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifSetGifVersion(gif, true);
    require(EGifPutScreenDesc(gif, rgb.width, rgb.height, 8, 0, map) == GIF_OK, "gif screen");
    require(EGifPutImageDesc(gif, 0, 0, rgb.width, rgb.height, false, nullptr) == GIF_OK,
            "gif desc");
    std::vector<GifPixelType> line(rgb.width);
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        for (std::uint32_t x = 0; x < rgb.width; ++x) {
            const std::uint8_t* p = &rgb.data[(y * rgb.width + x) * 3];
            // Rounds to the nearest of the steps 0, 51, up to 255: 127 gives 2 (102) and 128 gives
            // 3 (153). No sample moves by more than 25, and the highest index is 5 * 36 + 5 * 6 +
            // 5 = 215.
            auto q = [](std::uint8_t v) { return (v + 25) / 51; };
            line[x] = static_cast<GifPixelType>(q(p[0]) * 36 + q(p[1]) * 6 + q(p[2]));
        }
        require(EGifPutLine(gif, line.data(), static_cast<int>(rgb.width)) == GIF_OK, "gif line");
    }
    // The library made its own copy of the map when the screen was described, so this one is still
    // ours to free.
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

void write_bmp(const std::filesystem::path& path, const Raster& rgb) {
    // Rows are padded to a multiple of four bytes: a width of 97 needs 291 bytes and gets 292.
    std::uint32_t stride = (rgb.width * 3 + 3) & ~3u;
    std::string s = "BM";
    // The 54 bytes are the 14-byte file header and the 40-byte info header, so 54 is also the
    // offset of the pixels given below.
    put32le(s, 54 + stride * rgb.height);
    put32le(s, 0);
    put32le(s, 54);
    put32le(s, 40);
    put32le(s, rgb.width);
    put32le(s, rgb.height);
    put16le(s, 1);
    put16le(s, 24);
    for (int i = 0; i < 6; ++i) {
        put32le(s, 0);
    }
    for (std::uint32_t row = 0; row < rgb.height; ++row) {
        // A positive height means the bottom row is stored first, hence the reversed row. Within a
        // pixel the order is blue, green, red.
        std::uint32_t y = rgb.height - 1 - row;
        for (std::uint32_t x = 0; x < rgb.width; ++x) {
            const std::uint8_t* p = &rgb.data[(y * rgb.width + x) * 3];
            s += static_cast<char>(p[2]);
            s += static_cast<char>(p[1]);
            s += static_cast<char>(p[0]);
        }
        s.append(stride - rgb.width * 3, '\0');
    }
    write_bytes(path, s);
}

// Type 2 is plain true colour and type 10 its run-length form. Both store blue, green, red; the
// plain form has no packet bytes, so the loop then emits just three bytes per pixel.
void write_tga(const std::filesystem::path& path, const Raster& rgb, bool rle) {
    std::string s;
    s += '\0';
    s += '\0';
    s += static_cast<char>(rle ? 10 : 2);
    s.append(9, '\0');
    put16le(s, rgb.width);
    put16le(s, rgb.height);
    s += static_cast<char>(24);
    s += static_cast<char>(0x20);  // top-left origin
    std::size_t n = static_cast<std::size_t>(rgb.width) * rgb.height;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t* p = &rgb.data[i * 3];
        if (rle) {
            std::size_t run = 1;
            // A packet covers 1 to 128 pixels, as its low seven bits hold the length minus one. A
            // lone pixel becomes a run of one (0x80), so literal packets are not needed.
            while (i + run < n && run < 128 && std::memcmp(p, &rgb.data[(i + run) * 3], 3) == 0) {
                ++run;
            }
            s += static_cast<char>(0x80 | (run - 1));
            i += run;
        } else {
            ++i;
        }
        // The pointer was taken before i moved on, so it still refers to the first pixel of the
        // run.
        s += static_cast<char>(p[2]);
        s += static_cast<char>(p[1]);
        s += static_cast<char>(p[0]);
    }
    write_bytes(path, s);
}

void write_farbfeld(const std::filesystem::path& path, const Raster& rgb) {
    std::string s = "farbfeld";
    put32be(s, rgb.width);
    put32be(s, rgb.height);
    for (std::size_t i = 0; i < rgb.data.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            // Multiplying by 257 spreads 0 to 255 over the full 0 to 65535, so white stays white
            // and the high byte is the original sample. This is what allows a lossless round trip.
            put16be(s, rgb.data[i + c] * 257u);
        }
        put16be(s, 0xFFFF);
    }
    write_bytes(path, s);
}

void write_qoi(const std::filesystem::path& path, const Raster& rgb) {
    // Only full-colour and run chunks: valid QOI, simple to write.
    std::string s = "qoif";
    put32be(s, rgb.width);
    put32be(s, rgb.height);
    s += static_cast<char>(3);
    s += static_cast<char>(0);
    std::size_t n = static_cast<std::size_t>(rgb.width) * rgb.height;
    std::uint8_t prev[3] = {0, 0, 0};
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &rgb.data[i * 3];
        // The first pixel is written in full even when it is black and equals the initial prev, so
        // the stream starts with an explicit colour.
        if (i > 0 && std::memcmp(p, prev, 3) == 0) {
            // A run chunk stores its length minus one and must stop at 62 (0xFD), because the next
            // two byte values are the tags of full-colour chunks.
            if (++run == 62) {
                s += static_cast<char>(0xC0 | (run - 1));
                run = 0;
            }
            continue;
        }
        // The pending run repeats the previous colour, so it has to be written before the new
        // colour replaces it. The same flush after the loop covers a picture that ends in a run.
        if (run > 0) {
            s += static_cast<char>(0xC0 | (run - 1));
            run = 0;
        }
        s += static_cast<char>(0xFE);
        s.append(reinterpret_cast<const char*>(p), 3);
        std::memcpy(prev, p, 3);
    }
    if (run > 0) {
        s += static_cast<char>(0xC0 | (run - 1));
    }
    s.append(7, '\0');
    s += '\1';
    write_bytes(path, s);
}

void write_exr(const std::filesystem::path& path, const Raster& rgb) {
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(rgb.width) * rgb.height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Samples are only divided by 255, with no tone curve, so a reader gets the picture back
        // by scaling the floats up again. Half-float rounding is the only loss.
        pixels[i] = Imf::Rgba(rgb.data[i * 3] / 255.0f, rgb.data[i * 3 + 1] / 255.0f,
                              rgb.data[i * 3 + 2] / 255.0f, 1.0f);
    }
    Imf::RgbaOutputFile file(path.c_str(), static_cast<int>(rgb.width),
                             static_cast<int>(rgb.height), Imf::WRITE_RGBA);
    file.setFrameBuffer(pixels.data(), 1, rgb.width);
    file.writePixels(static_cast<int>(rgb.height));
}

// Returns false before creating anything when the library has no HEVC encoder, and also when
// encoding or saving fails. The result is held in ok so that the releases run on either outcome.
bool write_heif(const std::filesystem::path& path, const Raster& rgb) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) {
        return false;
    }
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(static_cast<int>(rgb.width), static_cast<int>(rgb.height),
                      heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(rgb.width),
                         static_cast<int>(rgb.height), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // The library may pad its rows, so each one is copied to its own stride and not as one block.
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        std::memcpy(plane + y * stride, &rgb.data[y * rgb.row_bytes()], rgb.row_bytes());
    }
    heif_error error = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
    bool ok = error.code == heif_error_Ok &&
              heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

// Keeps colour at full resolution (4:4:4). Each step runs only while ok holds, and the frees at
// the end run regardless.
bool write_avif(const std::filesystem::path& path, const Raster& rgb,
                std::optional<std::uint8_t> exif_orientation) {
    avifImage* image = avifImageCreate(static_cast<int>(rgb.width), static_cast<int>(rgb.height), 8,
                                       AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage pixels;
    avifRGBImageSetDefaults(&pixels, image);
    pixels.format = AVIF_RGB_FORMAT_RGB;
    // The structure serves both conversion directions and so wants a mutable pointer; converting
    // to YUV only reads from it.
    pixels.pixels = const_cast<std::uint8_t*>(rgb.data.data());
    pixels.rowBytes = static_cast<std::uint32_t>(rgb.row_bytes());
    bool ok = avifImageRGBToYUV(image, &pixels) == AVIF_RESULT_OK;
    if (ok && exif_orientation) {
        // The same one-entry block as in write_jpeg, but little-endian, so that the two fixtures
        // between them exercise both byte orders.
        std::string tiff = std::string("II*\0", 4);
        put32le(tiff, 8);
        put16le(tiff, 1);
        put16le(tiff, 274);
        put16le(tiff, 3);
        put32le(tiff, 1);
        put16le(tiff, *exif_orientation);
        put16le(tiff, 0);
        put32le(tiff, 0);
        avifImageSetMetadataExif(image, reinterpret_cast<const std::uint8_t*>(tiff.data()),
                                 tiff.size());
    }
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = 10;
    encoder->minQuantizer = 10;
    encoder->maxQuantizer = 20;
    // Starting from the empty value makes the later free valid even when encoding was skipped.
    avifRWData out = AVIF_DATA_EMPTY;
    ok = ok && avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK;
    if (ok) {
        write_bytes(path, std::string(reinterpret_cast<char*>(out.data), out.size));
    }
    avifRWDataFree(&out);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return ok;
}

// Basic info must be accepted before the colour encoding, and both before the frame; ok carries
// the first failure past the remaining steps to the common cleanup.
bool write_jxl(const std::filesystem::path& path, const Raster& rgb) {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = rgb.width;
    info.ysize = rgb.height;
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_FALSE;
    bool ok = JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS;
    JxlColorEncoding color;
    JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
    ok = ok && JxlEncoderSetColorEncoding(enc, &color) == JXL_ENC_SUCCESS;
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    ok = ok && JxlEncoderAddImageFrame(settings, &format, rgb.data.data(), rgb.data.size()) ==
                   JXL_ENC_SUCCESS;
    // Declares that no more frames follow. Without it the output loop below would not reach the
    // success status that ends it.
    JxlEncoderCloseInput(enc);
    std::string out(1 << 16, '\0');
    std::size_t used = 0;
    while (ok) {
        // The write position is worked out again in each round, because growing the string may
        // move its buffer. The buffer goes from 65536 to 131072 bytes and so on, and is cut to the
        // used size at the end.
        auto* next = reinterpret_cast<std::uint8_t*>(out.data()) + used;
        std::size_t avail = out.size() - used;
        JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        used = out.size() - avail;
        if (status == JXL_ENC_SUCCESS) {
            break;
        }
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            ok = false;
            break;
        }
        out.resize(out.size() * 2);
    }
    JxlEncoderDestroy(enc);
    if (ok) {
        out.resize(used);
        write_bytes(path, out);
    }
    return ok;
}

void write_dng(const std::filesystem::path& path, const Raster& rgb) {
    // A linear (already demosaiced) DNG: RGB samples with the tags a raw reader needs.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    require(tiff != nullptr, "dng");
    static const std::uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rgb.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rgb.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, 34892);  // LinearRaw
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Tovra");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Test");
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Tovra Test");
    // An identity matrix and an equal neutral add no white-balance gain between channels, but a
    // raw reader still applies its own development. The counts 9 and 3 are passed because these
    // tags have variable length, unlike the version tags.
    static const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, matrix);
    static const float neutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<std::uint16_t> row(rgb.width * 3);
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Widens to the full 16-bit range, as in write_farbfeld, so that 255 becomes 65535.
            row[i] = static_cast<std::uint16_t>(rgb.data[y * rgb.row_bytes() + i] * 257u);
        }
        require(TIFFWriteScanline(tiff, row.data(), y, 0) == 1, "dng row");
    }
    TIFFClose(tiff);
}

}  // namespace tovra::finder::testing

namespace tovra::finder::testing {

// Lets tests compare messages with ordinary literals. Each mark takes three bytes in UTF-8, so the
// whole length of the mark is erased, and the search repeats until none is left.
std::string plain(std::string text) {
    for (std::string_view mark : {"\u2068", "\u2069"}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.erase(at, mark.size());
        }
    }
    return text;
}

}  // namespace tovra::finder::testing

// The HEVC encoder behind the HEIF fixture keeps one allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // The rule matches only leaks with this library in their allocation stack; others are still
    // reported.
    return "leak:libx265.so\n";
}

namespace tovra::finder::testing {

// Packs the pixels first, since both the file size and the image size in the header depend on the
// packed length. Rows go bottom up as in write_bmp, and runs end with their row.
void write_bmp_rle8(const std::filesystem::path& path, const Raster& gray) {
    std::string pixels;
    for (std::uint32_t row = 0; row < gray.height; ++row) {
        const std::uint8_t* line = &gray.data[(gray.height - 1 - row) * gray.width];
        for (std::uint32_t x = 0; x < gray.width;) {
            std::uint32_t run = 1;
            while (x + run < gray.width && run < 255 && line[x + run] == line[x]) {
                ++run;
            }
            // Literal blocks need at least three pixels, because after a zero byte the counts 0, 1
            // and 2 are control codes. With fewer than three pixels left, even a single pixel is
            // therefore written as a run. Forty equal pixels of value 9 become 28 09.
            if (run >= 3 || gray.width - x < 3) {
                pixels += static_cast<char>(run);
                pixels += static_cast<char>(line[x]);
                x += run;
            } else {
                // An absolute run of three, padded to an even length.
                pixels += '\0';
                pixels += '\3';
                pixels.append(reinterpret_cast<const char*>(line + x), 3);
                pixels += '\0';
                // This branch is reached only with three or more pixels left, so the literal block
                // cannot read past the row.
                x += 3;
            }
        }
        pixels += std::string("\0\0", 2);
    }
    pixels += std::string("\0\1", 2);
    std::string s = "BM";
    put32le(s, 54 + 1024 + static_cast<std::uint32_t>(pixels.size()));
    put32le(s, 0);
    // The pixels start behind a palette of 256 entries of four bytes, 1024 in all, written after
    // the header as equal blue, green and red.
    put32le(s, 54 + 1024);
    put32le(s, 40);
    put32le(s, gray.width);
    put32le(s, gray.height);
    put16le(s, 1);
    put16le(s, 8);
    put32le(s, 1);  // RLE8
    put32le(s, static_cast<std::uint32_t>(pixels.size()));
    put32le(s, 0);
    put32le(s, 0);
    put32le(s, 256);
    put32le(s, 0);
    for (int i = 0; i < 256; ++i) {
        s += static_cast<char>(i);
        s += static_cast<char>(i);
        s += static_cast<char>(i);
        s += '\0';
    }
    write_bytes(path, s + pixels);
}

}  // namespace tovra::finder::testing
