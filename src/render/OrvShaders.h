#pragma once

#include "platform/gpu/Bundle.h"

namespace tzsdk {

// The library's own shaders: its default library provides "vertexShader" and
// "fragment_yuv420".
class OrvShaders {
 public:
  OrvShaders() = delete;
  static const gpu::Bundle& bundle();
};

}  // namespace tzsdk
