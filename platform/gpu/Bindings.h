#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gpu/RenderTypes.h"

namespace tzsdk::gpu {

// How the argument tables of the two stages map onto GL: buffer N of a stage is the uniform
// block `<stage>_buffer_N`, texture N the sampler `<stage>_texture_N`. Internal to platform/gpu.
inline constexpr std::size_t kArgumentTableSize = 8;  // indices 0 to 7 in each stage

inline std::uint32_t uniformBindingPoint(ShaderStage stage, std::size_t index) {
  return static_cast<std::uint32_t>((stage == ShaderStage::vertex ? 0 : kArgumentTableSize) +
                                    index);
}
inline std::uint32_t textureUnit(ShaderStage stage, std::size_t index) {
  return static_cast<std::uint32_t>((stage == ShaderStage::fragment ? 0 : kArgumentTableSize) +
                                    index);
}
inline std::string argumentName(ShaderStage stage, const char* kind, std::size_t index) {
  return std::string(stage == ShaderStage::vertex ? "vertex_" : "fragment_") + kind + "_" +
         std::to_string(index);
}

}  // namespace tzsdk::gpu
