/*
 * Decodes the first frame of a GIF from memory into an RGBA raster the size of the logical screen,
 * through giflib. The decoder walks the file's records in order, noting the transparent colour
 * from extensions until it meets an image. It then reads that frame's colour indices, undoing
 * interlacing, and paints them through the colour map. It returns at once, so later frames are
 * never read.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {
namespace {

struct Reader {
    Bytes bytes;
    std::size_t at = 0;
};

// Hands giflib the next bytes and advances the reader. Near the end it returns fewer than asked,
// then 0, which giflib sees as a failed read. `at` never passes the size, so the subtraction
// cannot wrap.
int read_cb(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<Reader*>(gif->UserData);
    auto n = std::min<std::size_t>(static_cast<std::size_t>(length), r->bytes.size() - r->at);
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "cannot decode the picture");
}

}  // namespace

// The first frame, drawn on the logical screen; transparent pixels stay transparent.
DecodeResult decode_gif(Bytes bytes) {
    // Must outlive the giflib handle, which holds a pointer to it as UserData.
    Reader reader{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&reader, read_cb, &error),
                                                             [](GifFileType* g) {
                                                                 int e;
                                                                 DGifCloseFile(g, &e);
                                                             });
    if (!gif) {
        return base::unexpected(gif_error(error));
    }
    std::uint32_t width = static_cast<std::uint32_t>(gif->SWidth);
    std::uint32_t height = static_cast<std::uint32_t>(gif->SHeight);
    if (auto limit = check_memory_limit(width, height, 4)) {
        return base::unexpected(*limit);
    }
    // No colour index is negative, so -1 means that no colour is transparent.
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            return base::unexpected(gif_error(gif->Error));
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return base::unexpected(std::string("GIF: the file holds no picture"));
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
                return base::unexpected(gif_error(gif->Error));
            }
            while (ext != nullptr) {
                // giflib puts the block's length in ext[0], so the data starts at ext[1]. Bit 0 of
                // that flags byte says a transparent colour is given, and its index is the fourth
                // data byte, ext[4].
                if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) {
                    transparent = ext[4];
                }
                // All sub-blocks must be read, until giflib gives null, or the next record would
                // be looked for in the middle of this extension.
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
                    return base::unexpected(gif_error(gif->Error));
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            return base::unexpected(gif_error(gif->Error));
        }
        const GifImageDesc& desc = gif->Image;
        // A frame's own colour map takes precedence over the screen's; with neither, the indices
        // have no colours and the frame is refused.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        // The frame's size is checked apart from the screen's, since a frame may claim to be
        // larger. One byte per pixel covers the index buffer.
        if (map == nullptr || desc.Width <= 0 || desc.Height <= 0 ||
            check_memory_limit(desc.Width, desc.Height, 1)) {
            return base::unexpected(std::string("GIF: invalid frame"));
        }
        std::vector<GifPixelType> indices(static_cast<std::size_t>(desc.Width) * desc.Height);
        auto read_line = [&](int row) {
            return DGifGetLine(gif.get(), &indices[static_cast<std::size_t>(row) * desc.Width],
                               desc.Width) != GIF_ERROR;
        };
        if (desc.Interlace) {
            // Interlaced rows arrive in four passes and are stored at their final place. For a
            // height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
                    if (!read_line(row)) {
                        return base::unexpected(gif_error(gif->Error));
                    }
                }
            }
        } else {
            for (int row = 0; row < desc.Height; ++row) {
                if (!read_line(row)) {
                    return base::unexpected(gif_error(gif->Error));
                }
            }
        }
        // The frame may cover part of the screen; the rest stays transparent.
        Raster out = Raster::zeroed(width, height, PixelLayout::Rgba8);
        for (int y = 0; y < desc.Height; ++y) {
            long sy = desc.Top + y;
            if (sy < 0 || sy >= static_cast<long>(height)) {
                continue;
            }
            for (int x = 0; x < desc.Width; ++x) {
                long sx = desc.Left + x;
                int index = indices[static_cast<std::size_t>(y) * desc.Width + x];
                // Skipped pixels keep the raster's zero alpha. This clips the frame to the screen:
                // at Left 90 on a screen 100 wide, only x from 0 to 9 is drawn. It also keeps an
                // index beyond the colour map from reading past its end.
                if (sx < 0 || sx >= static_cast<long>(width) || index == transparent ||
                    index >= map->ColorCount) {
                    continue;
                }
                std::uint8_t* p = &out.data[(static_cast<std::size_t>(sy) * width + sx) * 4];
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
                p[3] = 255;
            }
        }
        return out;
    }
}

}  // namespace tovra::finder
