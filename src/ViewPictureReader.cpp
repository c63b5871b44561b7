/*
 * Renders a view's picture again only when something visible may have changed. Each read walks the
 * view tree into a flat list of per-view records and compares that list and the scale with those
 * of the last render. On any difference it renders, adds the optional checkerboard, and swaps the
 * lists so their storage is reused.
 */
#include <tzsdk/ViewPictureReader.h>

#include "platform/gpu/RenderView.h"
#include "platform/gpu/ViewSnapshot.h"
#include "src/PictureCheckerboard.h"

namespace tzsdk {

bool ViewPictureReader::Shown::operator==(const Shown& other) const {
  // Owner comparison: a view made later at a freed view's address is another view.
  return !view.owner_before(other.view) && !other.view.owner_before(view) && frame == other.frame &&
         background == other.background && subviewCount == other.subviewCount &&
         presentedFrames == other.presentedFrames;
}

void ViewPictureReader::collect(const ui::View& view, std::vector<Shown>& out) {
  const auto* renderView = dynamic_cast<const gpu::RenderView*>(&view);
  out.push_back({view.weak_from_this(), view.frame(), view.backgroundColor(),
                 view.subviews().size(), renderView ? renderView->presentedFrameCount() : 0});
  // The walk is depth-first, parent before children, so an unchanged tree gives the same order and
  // the lists compare element by element.
  for (const auto& child : view.subviews()) collect(*child, out);
}

bool ViewPictureReader::read(const ui::View& view) {
  now_.clear();
  collect(view, now_);
  const double scale = view.contentScaleFactor();
  if (composed_ && scale == scale_ && now_ == shown_) return false;
  gpu::ViewSnapshot::render(view, scale, picture_);
  if (checkerboard_) putOverCheckerboard(picture_);
  composed_ = true;
  scale_ = scale;
  shown_.swap(now_);
  return true;
}

}  // namespace tzsdk
