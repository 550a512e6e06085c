#pragma once

// The decoders over the large image libraries live in a module of their own,
// tovra-image-decoders.so beside the program, loaded the first time a picture needs one: loading
// and starting those libraries takes longer than a whole duplicate scan of a small tree, which
// never decodes a picture. The program and the module meet through two tables of functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "engine/duplicates/core/common/image/Decoders.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

// What the module uses of the program: its decoding budget and its log are the process's own.
struct DecoderHost {
    std::optional<std::string> (*check_memory_limit)(std::uint64_t width, std::uint64_t height,
                                                     std::uint64_t bytes_per_pixel);
    bool (*log_enabled)(LogLevel level);
    void (*log_line)(LogLevel level, std::string_view target, std::string_view line);
    Raster (*apply_exif_orientation)(Raster image, std::optional<std::uint8_t> orientation);
};

// What the module gives: the decoders of Decoders.h and RawDecoder.h, and the Exif item of an
// AVIF file (empty when it has none or cannot be parsed).
struct DecoderTable {
    DecodeResult (*jpeg)(Bytes bytes, bool gray_only);
    DecodeResult (*png)(Bytes bytes);
    DecodeResult (*gif)(Bytes bytes);
    DecodeResult (*webp)(Bytes bytes);
    DecodeResult (*tiff)(Bytes bytes);
    DecodeResult (*openexr)(Bytes bytes);
    DecodeResult (*heif)(Bytes bytes);
    DecodeResult (*avif)(Bytes bytes);
    DecodeResult (*jpegxl)(Bytes bytes);
    base::Expected<Raster, std::string> (*camera_raw)(const std::string& path,
                                                      const std::string& shown_path);
    std::vector<std::uint8_t> (*avif_exif)(Bytes bytes);
};

inline constexpr std::string_view kDecoderModuleFile = "tovra-image-decoders.so";
// The module's one exported function: hands over the host table, returns the module's.
inline constexpr const char* kDecoderModuleEntry = "tovra_image_decoders";
using DecoderModuleEntry = const DecoderTable* (*)(const DecoderHost* host);

// The module at `path`, loaded for the rest of the process; or why it cannot be.
base::Expected<const DecoderTable*, std::string> load_decoder_module(const std::string& path);
// The module beside the running program, loaded on the first call.
const base::Expected<const DecoderTable*, std::string>& decoder_module();

// The AVIF file's Exif item through the module; empty when it has none or the module is missing.
std::vector<std::uint8_t> avif_exif_item(Bytes bytes);

}  // namespace tovra::finder
