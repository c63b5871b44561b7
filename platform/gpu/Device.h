#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Bundle.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Library.h"
#include "platform/gpu/RenderPipeline.h"
#include "platform/gpu/Texture.h"

namespace tzsdk::gpu {

class GlContext;

// The GPU: OpenGL ES 3 through EGL, one per process. Objects may be made on any thread (a
// buffer or texture takes its GL form at first use); what compiles, links or runs GPU work
// (libraries, pipeline states, commit, texture uploads and read-back) runs on the GL thread,
// the thread that made the device: the main thread. The device's GL context is current there
// only while such work runs; the thread then has again whatever GL context it had current
// before (an application's toolkit may draw with GL on the main thread too).
class Device : public std::enable_shared_from_this<Device> {
 public:
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The GL renderer, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& name() const;
  int maxTextureDimension() const;

  std::shared_ptr<CommandQueue> newCommandQueue();
  // A copy of `length` bytes (zero-filled when `bytes` is null); none for length 0.
  std::shared_ptr<Buffer> newBuffer(const void* bytes, std::size_t length,
                                    ResourceOptions options = ResourceOptions::storageModeShared);
  // None for an invalid format or a size outside 1 to maxTextureDimension().
  std::shared_ptr<Texture> newTexture(const TextureDescriptor& descriptor);

  // Compiles every function of `source` (the format in Library.h); the compiler's log when one
  // does not compile.
  Expected<std::shared_ptr<Library>> newLibrary(std::string_view source);
  // The default library of `bundle`; none when it cannot be made.
  std::shared_ptr<Library> newDefaultLibrary(const Bundle& bundle);
  Expected<std::shared_ptr<RenderPipelineState>> newRenderPipelineState(
      const RenderPipelineDescriptor& descriptor);

  // Sees every command buffer once it has run, on the GL thread: a frame capture for tools
  // and tests. Empty to stop.
  using CommitObserver = std::function<void(const CommandBuffer&)>;
  void setCommitObserver(CommitObserver observer);

 private:
  friend std::shared_ptr<Device> makeSystemDevice();
  friend class CommandBuffer;
  explicit Device(GlContext& context) : context_(context) {}
  void didRun(const CommandBuffer& commandBuffer);

  GlContext& context_;
  std::mutex observerMutex_;
  std::shared_ptr<const CommitObserver> observer_;
};

// The process's GPU, made on first call (which makes the calling thread the GL thread: call
// it on the main thread). None when no OpenGL ES 3 context can be made.
std::shared_ptr<Device> createSystemDefaultDevice();
// Why the last call found no device.
std::string systemDefaultDeviceError();

// Where `createSystemDefaultDevice` takes its device from; empty restores the GPU. For tests
// and applications that must run without a GPU path. Returns the factory it replaces.
using DeviceFactory = std::function<std::shared_ptr<Device>()>;
DeviceFactory setSystemDefaultDeviceFactory(DeviceFactory factory);

}  // namespace tzsdk::gpu
