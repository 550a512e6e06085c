/*
 * Forwards each image format's decode call to a shared library that is loaded on first use. The
 * library receives a table of host functions and hands back a table of decoders, which the
 * wrappers call through through_module. If loading fails, those wrappers return the load error as
 * their own result.
 */
#include "engine/duplicates/core/common/image/DecoderModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/common/image/RawDecoder.h"

namespace tovra::finder {
namespace {

std::string module_beside_program() {
    // The link names the running executable, so the module is found beside it whatever the working
    // directory. If the link cannot be read, only the bare file name is returned.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : program.parent_path()) / kDecoderModuleFile;
}

template <typename F>
DecodeResult through_module(F decode) {
    const auto& module = decoder_module();
    if (!module) {
        return base::unexpected(module.error());
    }
    // The first star unwraps the Expected and the second follows the table pointer inside it.
    return decode(**module);
}

}  // namespace

base::Expected<const DecoderTable*, std::string> load_decoder_module(const std::string& path) {
    // Static because the module is given its address and its decoders can run long after this
    // function returns.
    static const DecoderHost host{&check_memory_limit, &log_enabled, &log_line,
                                  &apply_exif_orientation};
    // Kept loaded: its decoders may run until the process ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return base::unexpected("Cannot load the image decoders: " + std::string(::dlerror()));
    }
    auto entry = reinterpret_cast<DecoderModuleEntry>(::dlsym(handle, kDecoderModuleEntry));
    if (entry == nullptr) {
        ::dlclose(handle);
        return base::unexpected("Cannot load the image decoders: " + path + " has no " +
                                kDecoderModuleEntry);
    }
    return entry(&host);
}

const base::Expected<const DecoderTable*, std::string>& decoder_module() {
    // Initialised once, even when several threads decode their first picture together. A failure
    // is kept as well, so the load is not tried again in this process.
    static const base::Expected<const DecoderTable*, std::string> loaded =
        load_decoder_module(module_beside_program());
    return loaded;
}

DecodeResult decode_jpeg(Bytes bytes, bool gray_only) {
    return through_module([&](const DecoderTable& m) { return m.jpeg(bytes, gray_only); });
}
DecodeResult decode_png(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.png(bytes); });
}
DecodeResult decode_gif(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.gif(bytes); });
}
DecodeResult decode_webp(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.webp(bytes); });
}
DecodeResult decode_tiff(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.tiff(bytes); });
}
DecodeResult decode_openexr(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.openexr(bytes); });
}
DecodeResult decode_heif(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.heif(bytes); });
}
DecodeResult decode_avif(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.avif(bytes); });
}
DecodeResult decode_jpegxl(Bytes bytes) {
    return through_module([&](const DecoderTable& m) { return m.jpegxl(bytes); });
}

base::Expected<Raster, std::string> decode_camera_raw(const std::string& path,
                                                      const std::string& shown_path) {
    return through_module([&](const DecoderTable& m) { return m.camera_raw(path, shown_path); });
}

std::vector<std::uint8_t> avif_exif_item(Bytes bytes) {
    const auto& module = decoder_module();
    // The return type has no room for an error, so a module that failed to load looks the same as
    // a picture without this item.
    return module ? (*module)->avif_exif(bytes) : std::vector<std::uint8_t>{};
}

}  // namespace tovra::finder
