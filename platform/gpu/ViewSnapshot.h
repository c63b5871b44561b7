#pragma once

#include "platform/gpu/Image.h"
#include "platform/ui/View.h"

namespace tzsdk::gpu {

// What a view tree shows, as one RGBA image: how an application without this library's view
// system puts the virtual human on screen (or into a PNG). Main thread only.
class ViewSnapshot {
 public:
  // `root`'s bounds at `scale` pixels a point. Each view, root first and subviews in order
  // (the last on top), paints its background colour over its frame, then a render view its
  // presented image stretched to its frame, then its subviews; painting is straight-alpha
  // "over" onto a transparent start, clipped to the root. Frames that are not numbers, or
  // empty, paint nothing.
  static Image render(const ui::View& root, double scale);
  // The same into `image`, whose storage is reused (what a picture redrawn every frame wants).
  static void render(const ui::View& root, double scale, Image& image);
};

}  // namespace tzsdk::gpu
