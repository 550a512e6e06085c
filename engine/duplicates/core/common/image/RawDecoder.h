#pragma once

// Camera-raw files: the full-size embedded picture when the file has one, else a developed one.

#include <string>

#include "base/Expected.h"
#include "engine/duplicates/core/common/image/Raster.h"

namespace tovra::finder {

// The upright picture (the raw metadata's orientation applied) or the reason it failed.
// `path` is opened (it may be a /proc/self/fd link); `shown_path` names the file in texts.
base::Expected<Raster, std::string> decode_camera_raw(const std::string& path,
                                                      const std::string& shown_path);

}  // namespace tovra::finder
