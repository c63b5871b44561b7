/*
 * Marks a drawable presented once and hands its texture to its view while the view lives.
 */
#include "platform/gpu/Drawable.h"

#include "platform/gpu/RenderView.h"

namespace tzsdk::gpu {

void Drawable::present() {
  if (presented_) return;
  presented_ = true;
  if (const auto view = view_.lock()) view->didPresent(texture_);
}

}  // namespace tzsdk::gpu
