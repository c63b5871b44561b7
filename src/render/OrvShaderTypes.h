#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tzsdk {

// One vertex as the vertex function reads it from buffer 0. The shader declares the same
// record (OrvShaders.cpp); in a std140 block a vec4 and a vec2 take these exact offsets.
struct alignas(16) Vertex {
  std::array<float, 4> position;           // x, y, z, w in clip space
  std::array<float, 2> textureCoordinate;  // u, v; (0, 0) is the frame's top-left corner
};
static_assert(sizeof(Vertex) == 32);
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, textureCoordinate) == 16);

// Two triangles over the whole clip square, the frame upright and unmirrored.
inline constexpr std::array<Vertex, 6> kQuadVertices{{
    {{1, -1, 0, 1}, {1, 1}},
    {{-1, -1, 0, 1}, {0, 1}},
    {{-1, 1, 0, 1}, {0, 0}},
    {{1, -1, 0, 1}, {1, 1}},
    {{-1, 1, 0, 1}, {0, 0}},
    {{1, 1, 0, 1}, {1, 0}},
}};
static_assert(sizeof(kQuadVertices) == 192);

}  // namespace tzsdk
