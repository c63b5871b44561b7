#pragma once

#include <cstddef>

namespace tzsdk::gpu {

// Colour a render pass clears its attachment to, each channel 0 to 1.
struct ClearColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const ClearColor&) const = default;
};

// Where a draw lands in the render target, in pixels, origin at the top left and y growing
// downwards. A viewport may reach beyond the target: what falls outside is not drawn. Depth
// values are recorded as given; with no depth attachment they change nothing.
struct Viewport {
  double originX = 0;
  double originY = 0;
  double width = 0;
  double height = 0;
  double znear = 0;
  double zfar = 1;
  bool operator==(const Viewport&) const = default;
};

enum class ShaderStage { vertex, fragment };

enum class PrimitiveType { point, line, lineStrip, triangle, triangleStrip };

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };

// How a buffer's memory is shared between the processor and the GPU. Only shared storage
// exists here: what the processor writes into `contents()` is what the next command buffer
// that uses the buffer sees.
enum class ResourceOptions : unsigned { storageModeShared = 0 };

}  // namespace tzsdk::gpu
