#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/RenderPass.h"
#include "platform/ui/View.h"

namespace tzsdk::gpu {

class RenderView;

// Draws a render view's frames. Called on the main thread.
class RenderViewDelegate {
 public:
  virtual ~RenderViewDelegate() = default;
  // Once per frame: encode into view.currentRenderPassDescriptor() and present
  // view.currentDrawable(). Presenting nothing leaves the view showing its last image.
  virtual void draw(RenderView& view) = 0;
  // The drawable size is about to change (the view's bounds or scale changed).
  virtual void drawableSizeWillChange(RenderView& view, ui::Size size) = 0;
};

// A view whose content is drawn on the GPU. While it has a superview and is not paused it
// asks its delegate to draw once per frame, `preferredFramesPerSecond` times a second, on a
// repeating timer of the main queue (so a manual clock drives the draws in tests). Its
// drawables are `drawableSize()` pixels: the bounds times the content scale factor, each side
// truncated. It keeps the image it presented last; `presentedImage()` reads it back.
// Main thread only.
class RenderView final : public ui::View {
 public:
  static std::shared_ptr<RenderView> make(ui::Rect frame,
                                          std::shared_ptr<Device> device = nullptr);
  ~RenderView() override;

  std::shared_ptr<Device> device() const { return device_; }
  void setDevice(std::shared_ptr<Device> device);
  // Held weakly.
  std::shared_ptr<RenderViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RenderViewDelegate> delegate) { delegate_ = std::move(delegate); }

  ui::Size drawableSize() const;
  PixelFormat colorPixelFormat() const { return colorPixelFormat_; }  // bgra8Unorm
  void setColorPixelFormat(PixelFormat format) { colorPixelFormat_ = format; }
  ClearColor clearColor() const { return clearColor_; }  // opaque black
  void setClearColor(ClearColor color) { clearColor_ = color; }
  int preferredFramesPerSecond() const { return framesPerSecond_; }  // 60
  void setPreferredFramesPerSecond(int framesPerSecond);
  // Time between two draw calls.
  dispatch::Duration frameInterval() const;
  bool isPaused() const { return paused_; }
  void setPaused(bool paused);

  // Valid through one draw call (made on first ask); none without a device or when the
  // drawable size is empty or beyond the device's texture limit.
  std::shared_ptr<Drawable> currentDrawable();
  // Colour attachment 0 is the current drawable's texture, cleared to `clearColor()`.
  std::shared_ptr<RenderPassDescriptor> currentRenderPassDescriptor();

  // One draw call now, outside the timer.
  void draw();

  std::uint64_t presentedFrameCount() const { return presentedFrameCount_; }
  // The last presented image, RGBA with straight alpha, `drawableSize()` pixels when it was
  // drawn; none before the first present.
  std::shared_ptr<const Image> presentedImage() const;

 protected:
  void layoutDidChange() override;

 private:
  friend class Drawable;
  RenderView(ui::Rect frame, std::shared_ptr<Device> device);
  void updateDisplayTimer();
  void didPresent(const std::shared_ptr<Texture>& texture);

  std::shared_ptr<Device> device_;
  std::weak_ptr<RenderViewDelegate> delegate_;
  PixelFormat colorPixelFormat_ = PixelFormat::bgra8Unorm;
  ClearColor clearColor_{0, 0, 0, 1};
  int framesPerSecond_ = 60;
  bool paused_ = false;
  std::shared_ptr<dispatch::RepeatingTimer> displayTimer_;
  dispatch::Duration timerInterval_{};
  ui::Size announcedDrawableSize_;

  // Textures drawables draw into, at most three; one of them is the presented image.
  std::vector<std::shared_ptr<Texture>> swapChain_;
  std::shared_ptr<Drawable> currentDrawable_;
  std::shared_ptr<RenderPassDescriptor> currentPassDescriptor_;
  std::uint64_t nextDrawableId_ = 1;

  std::shared_ptr<Texture> presentedTexture_;
  std::uint64_t presentedFrameCount_ = 0;
  mutable std::shared_ptr<const Image> presentedImage_;
};

}  // namespace tzsdk::gpu
