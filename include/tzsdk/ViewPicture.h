#pragma once

#include <string>

#include "platform/gpu/Image.h"
#include "platform/ui/View.h"

namespace tzsdk {

// What a host view shows, as an image at the view's content scale: its subviews (the virtual
// human's picture among them) composed as the application's screen would, straight-alpha RGBA.
// Over a checkerboard the transparent parts show as such, so the alpha mask can be seen. A
// toolkit draws the image wherever it likes. To show the view live, frame after frame, use a
// ViewPictureReader: same picture, far less work per frame. Main thread only.
gpu::Image viewPicture(const ui::View& view, bool checkerboard);
// The picture as an 8-bit RGBA PNG file; false when the view shows nothing or writing failed.
bool writeViewPicture(const ui::View& view, const std::string& path, bool checkerboard);

}  // namespace tzsdk
