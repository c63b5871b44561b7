/*
 * Snapshots a view at its own content scale and can flatten it onto the checkerboard; the file
 * form writes it as PNG and fails, without writing, when the snapshot is empty.
 */
#include <tzsdk/ViewPicture.h>

#include "platform/gpu/ViewSnapshot.h"
#include "src/PictureCheckerboard.h"

namespace tzsdk {

gpu::Image viewPicture(const ui::View& view, bool checkerboard) {
  gpu::Image image = gpu::ViewSnapshot::render(view, view.contentScaleFactor());
  if (checkerboard) putOverCheckerboard(image);
  return image;
}

bool writeViewPicture(const ui::View& view, const std::string& path, bool checkerboard) {
  const gpu::Image image = viewPicture(view, checkerboard);
  return !image.empty() && image.savePng(path);
}

}  // namespace tzsdk
