#pragma once

#include <cstdint>
#include <memory>

#include "platform/gpu/Texture.h"

namespace tzsdk::gpu {

class RenderView;

// A render view's next image: draw into its texture, then present it (through a command
// buffer, after the buffer's work, or directly). Presenting makes it what the view shows.
class Drawable {
 public:
  Drawable(const Drawable&) = delete;
  Drawable& operator=(const Drawable&) = delete;

  const std::shared_ptr<Texture>& texture() const { return texture_; }
  std::uint64_t drawableID() const { return id_; }
  // Shows the texture in its view now (main thread); a second call changes nothing.
  void present();

 private:
  friend class RenderView;
  Drawable(std::shared_ptr<Texture> texture, std::weak_ptr<RenderView> view, std::uint64_t id)
      : texture_(std::move(texture)), view_(std::move(view)), id_(id) {}

  std::shared_ptr<Texture> texture_;
  std::weak_ptr<RenderView> view_;
  std::uint64_t id_;
  bool presented_ = false;
};

}  // namespace tzsdk::gpu
