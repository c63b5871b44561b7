#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Image.h"
#include "platform/ui/View.h"

namespace tzsdk {

// Reads what a host view shows frame after frame, for an application that puts the view on
// screen at the display's rate. Its picture is always the one `viewPicture` gives, but it is
// kept in a buffer reused between reads and composed again only when something it shows has
// changed: a render view presented a new frame, or a view was added, removed, moved, resized,
// recoloured or rescaled. Between two frames of the stream a read costs a walk over the views.
// Main thread only.
class ViewPictureReader {
 public:
  explicit ViewPictureReader(bool checkerboard = false) : checkerboard_(checkerboard) {}

  // Brings `picture()` up to date with `view`. True when the picture was composed again (the
  // first read, or a read after a change); false when it is still the one read before.
  bool read(const ui::View& view);
  const gpu::Image& picture() const { return picture_; }

 private:
  // What one view contributed to the picture, in painting order.
  struct Shown {
    std::weak_ptr<const ui::View> view;  // the view itself, not merely an address
    ui::Rect frame;
    ui::Color background;
    std::size_t subviewCount = 0;
    std::uint64_t presentedFrames = 0;  // render views: frames presented so far
    bool operator==(const Shown& other) const;
  };
  static void collect(const ui::View& view, std::vector<Shown>& out);

  const bool checkerboard_;
  gpu::Image picture_;
  bool composed_ = false;
  double scale_ = 0;
  std::vector<Shown> shown_;
  std::vector<Shown> now_;  // the walk of this read; kept to reuse its storage
};

}  // namespace tzsdk
