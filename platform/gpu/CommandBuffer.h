#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Drawable.h"
#include "platform/gpu/EncodedCommands.h"
#include "platform/gpu/RenderCommandEncoder.h"

namespace tzsdk::gpu {

class Device;

enum class CommandBufferStatus { notEnqueued, committed, completed, error };

// Work for the GPU: render passes recorded through encoders, then drawables to present. Commit
// runs it all on the GL thread before it returns (so waiting for completion never waits) and
// then presents. The buffer keeps what it names until it is dropped.
class CommandBuffer {
 public:
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;

  // None when the descriptor has no colour texture, while another encoder of this buffer is
  // still open, or after commit.
  std::shared_ptr<RenderCommandEncoder> renderCommandEncoder(
      const RenderPassDescriptor& descriptor);
  // Presents `drawable` once the encoded work has run.
  void present(std::shared_ptr<Drawable> drawable);
  void addCompletedHandler(std::function<void(const CommandBuffer&)> handler);
  // Runs the work now. Off the GL thread, or when a pass cannot run (its target cannot be
  // drawn into), the status becomes `error`, `error()` says why, and nothing is presented.
  void commit();
  void waitUntilCompleted() const {}

  CommandBufferStatus status() const { return status_; }
  const std::string& error() const { return error_; }
  const std::vector<std::shared_ptr<EncodedRenderPass>>& encodedPasses() const { return passes_; }
  const std::vector<std::shared_ptr<Drawable>>& drawablesToPresent() const { return presents_; }

 private:
  friend class CommandQueue;
  explicit CommandBuffer(std::shared_ptr<Device> device) : device_(std::move(device)) {}
  bool runPass(const EncodedRenderPass& pass);

  std::shared_ptr<Device> device_;
  std::vector<std::shared_ptr<EncodedRenderPass>> passes_;
  std::vector<std::shared_ptr<Drawable>> presents_;
  std::vector<std::function<void(const CommandBuffer&)>> completedHandlers_;
  CommandBufferStatus status_ = CommandBufferStatus::notEnqueued;
  std::string error_;
};

// Makes command buffers for one device.
class CommandQueue {
 public:
  std::shared_ptr<CommandBuffer> commandBuffer();

 private:
  friend class Device;
  explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}
  std::shared_ptr<Device> device_;
};

}  // namespace tzsdk::gpu
