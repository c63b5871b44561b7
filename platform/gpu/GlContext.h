#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tzsdk::gpu {

class GlContextScope;

// The process's one OpenGL ES 3 context, made through EGL without a window system (Mesa's
// surfaceless platform: a render node where there is a GPU, llvmpipe where there is none).
// The thread that first asks for it becomes the GL thread, meant to be the main thread, and
// keeps it for the life of the process: GL work from any other thread is refused. Objects may
// still be dropped anywhere; their GL names are deleted on the GL thread.
//
// The context is current only inside a `GlContextScope`: the main thread belongs to the
// application too, and its toolkit may keep a GL context of its own current there.
// Internal to platform/gpu (and the texture cache); the library never sees GL.
class GlContext {
 public:
  // None when EGL or OpenGL ES 3 cannot be brought up; `creationError()` then says why.
  static GlContext* shared();
  static std::string creationError();

  bool isGlThread() const { return std::this_thread::get_id() == glThread_; }

  enum class Kind { buffer, texture, framebuffer, vertexArray, program, shader };
  // Deletes `name` now on the GL thread, otherwise in the GL thread's next scope.
  void release(Kind kind, std::uint32_t name);

  int maxTextureSize() const { return maxTextureSize_; }
  int maxViewportDimension() const { return maxViewportDimension_; }
  int uniformBufferOffsetAlignment() const { return uniformBufferOffsetAlignment_; }
  const std::string& rendererName() const { return rendererName_; }

  // Shared scratch objects, inside a scope only: one framebuffer for passes and read-back, one
  // vertex array (vertex functions read their buffers, not vertex attributes).
  std::uint32_t scratchFramebuffer();
  std::uint32_t emptyVertexArray();

 private:
  friend class GlContextScope;
  GlContext(void* display, void* context);
  static GlContext* create(std::string& error);
  // Inside a scope: deletes what was dropped on other threads meanwhile.
  void deleteDropped();
  void deleteNow(Kind kind, std::uint32_t name);

  void* const display_;
  void* const context_;
  const std::thread::id glThread_;
  // GL thread only: scopes open now in which the context is current, and the scope that
  // switches at first use, if one is open.
  int scopeDepth_ = 0;
  GlContextScope* deferringScope_ = nullptr;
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
