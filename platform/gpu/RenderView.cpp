/*
 * Drives a GPU view's frames. updateDisplayTimer starts or stops a repeating main-queue timer that
 * calls draw. draw lets the delegate fetch a drawable and pass descriptor, then drops both so the
 * next frame starts fresh. currentDrawable takes a texture from a swap chain of at most three,
 * reusing one that only the chain holds. didPresent keeps the presented texture, and
 * presentedImage reads it back on demand, caching the Image until the next present.
 */
#include "platform/gpu/RenderView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/GlContextScope.h"

namespace tzsdk::gpu {
namespace {

constexpr std::size_t kMaximumDrawableCount = 3;

// A drawable side in pixels: truncated; none when not a number, below 1 or beyond `limit`.
std::optional<int> pixelExtent(double side, int limit) {
  // Examples with limit 4096: 1919.7 gives 1919; 0.5 gives none; 4096.9 gives 4096; 4097 gives
  // none.
  if (!std::isfinite(side) || side < 1.0 || side >= static_cast<double>(limit) + 1.0) {
    return std::nullopt;
  }
  return static_cast<int>(side);
}

}  // namespace

std::shared_ptr<RenderView> RenderView::make(ui::Rect frame, std::shared_ptr<Device> device) {
  return std::shared_ptr<RenderView>(new RenderView(frame, std::move(device)));
}

RenderView::RenderView(ui::Rect frame, std::shared_ptr<Device> device)
    : View(frame), device_(std::move(device)), announcedDrawableSize_(drawableSize()) {}

RenderView::~RenderView() {
  if (displayTimer_) displayTimer_->invalidate();
}

void RenderView::setDevice(std::shared_ptr<Device> device) {
  device_ = std::move(device);
  // Textures from the old device leave the chain; any still held by a drawable or command buffer
  // live on through that reference.
  swapChain_.clear();
}

ui::Size RenderView::drawableSize() const {
  const double scale = contentScaleFactor();
  const ui::Rect b = bounds();
  return {b.width * scale, b.height * scale};
}

void RenderView::setPreferredFramesPerSecond(int framesPerSecond) {
  framesPerSecond_ = framesPerSecond;
  updateDisplayTimer();
}

dispatch::Duration RenderView::frameInterval() const {
  // A rate of zero or below gives zero, and updateDisplayTimer then runs no timer. Example: 60
  // gives one second divided by 60.
  if (framesPerSecond_ <= 0) return dispatch::Duration::zero();
  return std::chrono::duration_cast<dispatch::Duration>(std::chrono::seconds(1)) /
         framesPerSecond_;
}

void RenderView::setPaused(bool paused) {
  paused_ = paused;
  updateDisplayTimer();
}

void RenderView::layoutDidChange() {
  updateDisplayTimer();
  const ui::Size size = drawableSize();
  // The delegate hears of each new size once, even though layout may run many times without a
  // change.
  if (size == announcedDrawableSize_) return;
  announcedDrawableSize_ = size;
  if (const auto delegate = delegate_.lock()) delegate->drawableSizeWillChange(*this, size);
}

void RenderView::updateDisplayTimer() {
  const bool shouldRun = !paused_ && framesPerSecond_ > 0 && superview() != nullptr;
  const dispatch::Duration interval = frameInterval();
  // A changed interval needs a new timer, so the running one is stopped first, then replaced
  // below.
  if (displayTimer_ && (!shouldRun || interval != timerInterval_)) {
    displayTimer_->invalidate();
    displayTimer_.reset();
  }
  if (!shouldRun || displayTimer_) return;
  timerInterval_ = interval;
  // A weak capture keeps the timer from holding the view alive; the destructor also invalidates
  // it.
  const std::weak_ptr<View> weakSelf = weak_from_this();
  displayTimer_ = dispatch::MainQueue::shared().scheduleRepeating(interval, [weakSelf] {
    if (const auto self = std::static_pointer_cast<RenderView>(weakSelf.lock())) self->draw();
  });
}

std::shared_ptr<Drawable> RenderView::currentDrawable() {
  // Repeated asks within one draw call return the same drawable.
  if (currentDrawable_) return currentDrawable_;
  if (!device_) return nullptr;
  const ui::Size size = drawableSize();
  const auto width = pixelExtent(size.width, device_->maxTextureDimension());
  const auto height = pixelExtent(size.height, device_->maxTextureDimension());
  if (!width || !height) return nullptr;

  const auto fits = [&](const std::shared_ptr<Texture>& t) {
    return t->width() == *width && t->height() == *height &&
           t->pixelFormat() == colorPixelFormat_;
  };
  // A texture nobody else holds (not the presented one, not one still named by a command
  // buffer) is free; free ones of another size or format go.
  std::erase_if(swapChain_, [&](const auto& t) { return t.use_count() == 1 && !fits(t); });
  std::shared_ptr<Texture> texture;
  for (const auto& t : swapChain_) {
    if (t.use_count() == 1) {
      texture = t;
      break;
    }
  }
  // With all three textures held elsewhere, for instance the presented one and two still in
  // flight, no drawable is given.
  if (!texture && swapChain_.size() < kMaximumDrawableCount) {
    texture = device_->newTexture({colorPixelFormat_, *width, *height});
    if (texture) swapChain_.push_back(texture);
  }
  if (!texture) return nullptr;
  // Ids grow by one for each drawable made.
  currentDrawable_ = std::shared_ptr<Drawable>(new Drawable(
      texture, std::static_pointer_cast<RenderView>(shared_from_this()), nextDrawableId_++));
  return currentDrawable_;
}

std::shared_ptr<RenderPassDescriptor> RenderView::currentRenderPassDescriptor() {
  if (currentPassDescriptor_) return currentPassDescriptor_;
  const auto drawable = currentDrawable();
  if (!drawable) return nullptr;
  // The clear colour is copied now, so setClearColor after this within the same draw call applies
  // only from the next frame.
  currentPassDescriptor_ = std::make_shared<RenderPassDescriptor>();
  auto& attachment = currentPassDescriptor_->colorAttachments[0];
  attachment.texture = drawable->texture();
  attachment.loadAction = LoadAction::clear;
  attachment.storeAction = StoreAction::store;
  attachment.clearColor = clearColor_;
  return currentPassDescriptor_;
}

void RenderView::draw() {
  // The delegate may take this view out of its superview, dropping the last other reference.
  const auto keepAlive = shared_from_this();
  if (const auto delegate = delegate_.lock()) {
    // One switch of GL contexts for the whole draw call rather than one per upload and commit,
    // and none for a call that finds nothing to draw.
    std::optional<GlContextScope> drawing;
    // Without a device no scope is made, but the delegate is still called.
    if (device_) drawing.emplace(GlContext::shared(), GlContextScope::Switch::atFirstUse);
    delegate->draw(*this);
  }
  // Reset even when no delegate drew, so a stale drawable never carries over to the next frame.
  currentDrawable_.reset();
  currentPassDescriptor_.reset();
}

void RenderView::didPresent(const std::shared_ptr<Texture>& texture) {
  presentedTexture_ = texture;
  ++presentedFrameCount_;
  // Drops the cached readback so the next presentedImage reads the new texture.
  presentedImage_.reset();
}

std::shared_ptr<const Image> RenderView::presentedImage() const {
  if (!presentedTexture_) return nullptr;
  if (!presentedImage_) {
    // A failed read leaves the cache empty, so a later call tries again.
    if (auto image = presentedTexture_->readRgba()) {
      presentedImage_ = std::make_shared<const Image>(std::move(*image));
    }
  }
  return presentedImage_;
}

}  // namespace tzsdk::gpu
