#pragma once

#include "platform/gpu/Image.h"

namespace tzsdk {

// Puts a straight-alpha picture over a checkerboard of 16-pixel light and dark grey cells, so
// its transparent parts show as such; the result is opaque.
void putOverCheckerboard(gpu::Image& image);

}  // namespace tzsdk
