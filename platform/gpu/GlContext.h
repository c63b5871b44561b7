#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tzsdk::gpu {

// The process's one OpenGL ES 3 context, made through EGL without a window system (Mesa's
// surfaceless platform: a render node where there is a GPU, llvmpipe where there is none).
// The thread that first asks for it becomes the GL thread, meant to be the main thread, and
// keeps it for the life of the process: GL work from any other thread is refused. Objects may
// still be dropped anywhere; their GL names are deleted on the GL thread.
// Internal to platform/gpu (and the texture cache); the library never sees GL.
class GlContext {
 public:
  // None when EGL or OpenGL ES 3 cannot be brought up; `creationError()` then says why.
  static GlContext* shared();
  static std::string creationError();

  // True on the GL thread; there it also deletes what was dropped on other threads meanwhile.
  bool enter();
  bool isGlThread() const { return std::this_thread::get_id() == glThread_; }

  enum class Kind { buffer, texture, framebuffer, vertexArray, program, shader };
  // Deletes `name` now on the GL thread, otherwise at the GL thread's next `enter()`.
  void release(Kind kind, std::uint32_t name);

  int maxTextureSize() const { return maxTextureSize_; }
  int maxViewportDimension() const { return maxViewportDimension_; }
  int uniformBufferOffsetAlignment() const { return uniformBufferOffsetAlignment_; }
  const std::string& rendererName() const { return rendererName_; }

  // Shared scratch objects, GL thread only: one framebuffer for passes and read-back, one
  // vertex array (vertex functions read their buffers, not vertex attributes).
  std::uint32_t scratchFramebuffer();
  std::uint32_t emptyVertexArray();

 private:
  GlContext() = default;
  static GlContext* create(std::string& error);
  void deleteNow(Kind kind, std::uint32_t name);

  void* display_ = nullptr;
  void* context_ = nullptr;
  std::thread::id glThread_;
  int maxTextureSize_ = 0;
  int maxViewportDimension_ = 0;
  int uniformBufferOffsetAlignment_ = 256;
  std::string rendererName_;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t vertexArray_ = 0;

  std::mutex garbageMutex_;
  std::vector<std::pair<Kind, std::uint32_t>> garbage_;
  std::atomic<bool> hasGarbage_{false};
};

}  // namespace tzsdk::gpu
