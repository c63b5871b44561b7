#include "src/render/OrvShaders.h"

namespace tzsdk {
namespace {

// GLSL ES 3.00, in the library format of platform/gpu/Library.h. Bindings: vertex buffer 0
// holds the six vertices; fragment buffer 0 the mask flag (one 64-bit integer, 1 or 0);
// fragment texture 0 the luma plane (R8), fragment texture 1 the chroma plane (RG8, Cb in red,
// Cr in green).
//
// Output is straight (not premultiplied) alpha: colour and alpha are written as they are, and
// the pipeline has blending off, so the presented image holds the picture's colour in every
// pixel and the mask's alpha beside it.
constexpr const char* kLibrarySource = R"glsl(
precision highp float;
precision highp int;
precision highp sampler2D;

struct Vertex {
  vec4 position;
  vec2 textureCoordinate;
};

#pragma tzsdk_function(vertex, vertexShader)
layout(std140) uniform vertex_buffer_0 {
  Vertex vertices[6];
};

out vec2 textureCoordinate;

void vertexShader() {
  Vertex v = vertices[gl_VertexID];
  gl_Position = v.position;
  textureCoordinate = v.textureCoordinate;
}

#pragma tzsdk_function(fragment, fragment_yuv420)
// The 64-bit flag read as two 32-bit halves, low half first (little-endian).
layout(std140) uniform fragment_buffer_0 {
  ivec2 isMask;
};
uniform sampler2D fragment_texture_0;
uniform sampler2D fragment_texture_1;

in vec2 textureCoordinate;
out vec4 color;

// BT.601, video range: luma 16 to 235, chroma 16 to 240 around 128.
const float kLumaBlack = 16.0 / 255.0;
const float kLumaScale = 255.0 / 219.0;
const float kChromaZero = 128.0 / 255.0;

vec3 rgbFromYCbCr(float luma, vec2 chroma) {
  float y = (luma - kLumaBlack) * kLumaScale;
  float cb = chroma.x - kChromaZero;
  float cr = chroma.y - kChromaZero;
  return clamp(vec3(y + 1.596027 * cr,
                    y - 0.391762 * cb - 0.812968 * cr,
                    y + 2.017232 * cb),
               0.0, 1.0);
}

void fragment_yuv420() {
  vec2 uv = textureCoordinate;
  if (isMask.x == 0 && isMask.y == 0) {
    vec3 rgb = rgbFromYCbCr(texture(fragment_texture_0, uv).r, texture(fragment_texture_1, uv).rg);
    color = vec4(rgb, 1.0);
    return;
  }
  // The mask is the lower half of the frame, lined up with the picture in the upper half:
  // same u, half a frame further down; its luma, video range, is the alpha. Each half is
  // sampled only inside itself, so linear filtering never blends the picture's last row with
  // the mask's first. Only the upper half reaches the drawable (the viewport is twice its
  // height); a lower-half fragment, were one ever shaded, would show the picture's last row.
  float lumaHalfTexel = 0.5 / float(textureSize(fragment_texture_0, 0).y);
  float chromaHalfTexel = 0.5 / float(textureSize(fragment_texture_1, 0).y);
  float luma = texture(fragment_texture_0, vec2(uv.x, min(uv.y, 0.5 - lumaHalfTexel))).r;
  vec2 chroma = texture(fragment_texture_1, vec2(uv.x, min(uv.y, 0.5 - chromaHalfTexel))).rg;
  float maskLuma =
      texture(fragment_texture_0, vec2(uv.x, max(uv.y + 0.5, 0.5 + lumaHalfTexel))).r;
  color = vec4(rgbFromYCbCr(luma, chroma), clamp((maskLuma - kLumaBlack) * kLumaScale, 0.0, 1.0));
}
)glsl";

}  // namespace

const gpu::Bundle& OrvShaders::bundle() {
  static const gpu::Bundle bundle{"TZSDK", kLibrarySource};
  return bundle;
}

}  // namespace tzsdk
