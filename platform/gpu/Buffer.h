#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/RenderTypes.h"

namespace tzsdk::gpu {

// GPU-visible memory in shared storage. Shaders read a buffer bound at index N of a stage as
// the std140 uniform block named `<stage>_buffer_N` (see Library.h). Made by `Device`.
class Buffer {
 public:
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::size_t length() const { return length_; }
  void* contents() { return storage_.data(); }
  const void* contents() const { return storage_.data(); }

 private:
  friend class Device;
  friend class CommandBuffer;
  explicit Buffer(std::size_t length);
  // Inside a GL context scope: uploads the contents and binds [offset, end) to a uniform
  // binding point.
  bool bindUniform(std::uint32_t bindingPoint, std::size_t offset);

  std::size_t length_;
  // Rounded up to whole 16-byte rows: a uniform block is read in vec4 steps, so an 8-byte
  // block may count as 16.
  std::vector<std::uint8_t> storage_;
  std::uint32_t name_ = 0;
};

}  // namespace tzsdk::gpu
