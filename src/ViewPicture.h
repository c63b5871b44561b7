#pragma once

#include <string>

#include "platform/gpu/Image.h"
#include "platform/ui/View.h"

namespace tzsdk {

// What a host view shows, as an image at the view's content scale: its subviews (the virtual
// human's picture among them) composed as the application's screen would. Over a checkerboard
// the transparent parts show as such, so the alpha mask can be seen. Main thread only.
gpu::Image viewPicture(const ui::View& view, bool checkerboard);
bool writeViewPicture(const ui::View& view, const std::string& path, bool checkerboard);

}  // namespace tzsdk
