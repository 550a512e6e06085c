#pragma once

// The kit's names for the lossless form of a path. SharedAppUI holds it, since its preview
// window opens the files the screens name by it too.

#include "app/ui/data/PathText.h"

namespace tovra::kit {

using ui::fileUrl;
using ui::pathFromBytes;
using ui::pathFromFileUrl;
using ui::pathToBytes;
using ui::readablePath;

}  // namespace tovra::kit
