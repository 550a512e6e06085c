// The entry of the image decoder module (see DecoderModule.h). Built apart from the finder
// library, with hidden symbols: the module's calls of the program's budget and log below go to
// these forwarders, never to a same-named symbol elsewhere in the process.

#include <avif/avif.h>

#include <memory>

#include "engine/duplicates/core/common/image/DecoderModule.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/common/image/RawDecoder.h"

namespace tovra::finder {
namespace {

const DecoderHost* program = nullptr;

std::vector<std::uint8_t> read_avif_exif(Bytes bytes) {
    std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(),
                                                                 avifDecoderDestroy);
    if (!decoder ||
        avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) {
        return {};
    }
    const avifRWData& exif = decoder->image->exif;
    return std::vector<std::uint8_t>(exif.data, exif.data + exif.size);
}

}  // namespace

std::optional<std::string> check_memory_limit(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t bytes_per_pixel) {
    return program->check_memory_limit(width, height, bytes_per_pixel);
}

bool log_enabled(LogLevel level) {
    return program->log_enabled(level);
}

void log_line(LogLevel level, std::string_view target, std::string_view line) {
    program->log_line(level, target, line);
}

Raster apply_exif_orientation(Raster image, std::optional<std::uint8_t> orientation) {
    return program->apply_exif_orientation(std::move(image), orientation);
}

}  // namespace tovra::finder

extern "C" __attribute__((visibility("default"))) const tovra::finder::DecoderTable*
tovra_image_decoders(const tovra::finder::DecoderHost* host) {
    using namespace tovra::finder;
    program = host;
    static const DecoderTable table{&decode_jpeg,       &decode_png,    &decode_gif,
                                    &decode_webp,       &decode_tiff,   &decode_openexr,
                                    &decode_heif,       &decode_avif,   &decode_jpegxl,
                                    &decode_camera_raw, &read_avif_exif};
    return &table;
}
