/*
 * Decodes a JPEG XL picture from memory into an 8-bit gray or RGB raster, with alpha if the file
 * has it. libjxl runs as a state machine: the loop asks it to proceed and answers each event,
 * first the header, then the request for an output buffer, then the finished picture. The
 * library's allocations go through a pair of callbacks that charge them to a budget local to this
 * decode.
 */
#include <jxl/decode.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "engine/duplicates/core/common/image/Decoders.h"

namespace tovra::finder {
namespace {

// Caps what libjxl may hold at once for one picture; an allocation past it fails the decode.
struct Budget {
    // Bytes now held by libjxl as it asked for them, without the headers added below.
    std::atomic<std::uint64_t> used{0};
};

void* budget_alloc(void* opaque, std::size_t size) {
    auto* budget = static_cast<Budget*>(opaque);
    // The size is charged first and the new total is compared: with 100 in use, asking for 50
    // tests 150. A refusal must take the charge back, or later requests would be measured against
    // memory nobody holds.
    if (budget->used.fetch_add(size) + size > 2 * kDecoderMemoryLimit) {
        budget->used.fetch_sub(size);
        return nullptr;
    }
    // A header keeps the size for the matching free.
    auto* block = static_cast<std::uint64_t*>(std::malloc(size + 16));
    if (block == nullptr) {
        budget->used.fetch_sub(size);
        return nullptr;
    }
    block[0] = size;
    // The caller's memory starts 16 bytes into the block, two 64-bit words, which keeps the
    // 16-byte alignment malloc gives on common 64-bit platforms. budget_free steps back by the
    // same two words, so both must change together.
    return block + 2;
}

void budget_free(void* opaque, void* address) {
    if (address == nullptr) {
        return;
    }
    auto* block = static_cast<std::uint64_t*>(address) - 2;
    static_cast<Budget*>(opaque)->used.fetch_sub(block[0]);
    std::free(block);
}

}  // namespace

DecodeResult decode_jpegxl(Bytes bytes) {
    // Declared before the decoder so that it is destroyed after it: JxlDecoderDestroy still frees
    // memory through this budget.
    Budget budget;
    JxlMemoryManager manager{&budget, budget_alloc, budget_free};
    std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(&manager),
                                                               JxlDecoderDestroy);
    if (!decoder) {
        return base::unexpected(std::string("JPEG XL: cannot create a decoder"));
    }
    auto fail = [](const char* what) { return base::unexpected(std::string("JPEG XL: ") + what); };
    if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        return fail("cannot start decoding");
    }
    // Tells libjxl that no input will follow, so it can tell a complete file from a truncated one.
    // It must come after the input is set.
    JxlDecoderCloseInput(decoder.get());
    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Raster out;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
                    return fail("invalid header");
                }
                bool alpha = info.alpha_bits > 0;
                bool gray = info.num_color_channels == 1;
                // Gives 1 to 4 channels, which later picks the layout at channels - 1: gray with
                // alpha is 2 and selects GrayAlpha8.
                format.num_channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
                if (auto limit = check_memory_limit(info.xsize, info.ysize, format.num_channels)) {
                    return base::unexpected(*limit);
                }
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                static constexpr PixelLayout kLayouts[] = {PixelLayout::Gray8,
                                                           PixelLayout::GrayAlpha8,
                                                           PixelLayout::Rgb8, PixelLayout::Rgba8};
                std::size_t expected = 0;
                if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &expected) !=
                    JXL_DEC_SUCCESS) {
                    return fail("cannot size the picture");
                }
                // The header's size describes the upright picture once orientation is applied.
                std::uint32_t w =
                    info.orientation >= JXL_ORIENT_TRANSPOSE ? info.ysize : info.xsize;
                std::uint32_t h =
                    info.orientation >= JXL_ORIENT_TRANSPOSE ? info.xsize : info.ysize;
                out = Raster::zeroed(w, h, kLayouts[format.num_channels - 1]);
                // libjxl writes by its own idea of the buffer's size, so a raster of any other
                // size is refused before the library gets its pointer.
                if (out.data.size() != expected ||
                    JxlDecoderSetImageOutBuffer(decoder.get(), &format, out.data.data(),
                                                out.data.size()) != JXL_DEC_SUCCESS) {
                    return fail("cannot size the picture");
                }
                break;
            }
            // The first finished frame ends the decode, so an animation yields only that one.
            // Success with an empty raster means no buffer was ever requested.
            case JXL_DEC_FULL_IMAGE:
            case JXL_DEC_SUCCESS:
                if (out.data.empty()) {
                    return fail("the file holds no picture");
                }
                return out;
            case JXL_DEC_NEED_MORE_INPUT:
                return fail("the file is truncated");
            case JXL_DEC_ERROR:
                return fail("the picture data is corrupt or too large");
            default:
                break;
        }
    }
}

}  // namespace tovra::finder
