#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tzsdk::gpu {

enum class FunctionType { vertex, fragment };

// One compiled shader function of a library.
class Function {
 public:
  ~Function();
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  const std::string& name() const { return name_; }
  FunctionType functionType() const { return type_; }

 private:
  friend class Library;
  friend class Device;
  Function(std::string name, FunctionType type, std::uint32_t shader)
      : name_(std::move(name)), type_(type), shader_(shader) {}

  std::string name_;
  FunctionType type_;
  std::uint32_t shader_;  // GL shader object
};

// Shader functions compiled from one GLSL ES 3.00 text (without a #version line):
//
//   <declarations shared by every function: precision, structs, helpers>
//   #pragma tzsdk_function(vertex, vertexShader)
//   <what only this function needs: its uniform blocks, outputs> void vertexShader() { ... }
//   #pragma tzsdk_function(fragment, fragment_yuv420)
//   ... void fragment_yuv420() { ... }
//
// Each function is its own shader stage: the shared part, its own section, and an entry point
// calling the function named in its line. A function reads buffer N of its stage's argument
// table as the std140 uniform block `vertex_buffer_N` / `fragment_buffer_N` and texture N as
// the sampler `vertex_texture_N` / `fragment_texture_N`, N from 0 to 7. Vertex functions read
// their vertices from a buffer with gl_VertexID; clip space is y up with (−1, 1) at the top
// left of the viewport, and the layer keeps row 0 of every render target at the top.
class Library {
 public:
  std::shared_ptr<Function> functionNamed(std::string_view name) const;
  std::vector<std::string> functionNames() const;

 private:
  friend class Device;
  std::vector<std::shared_ptr<Function>> functions_;
};

}  // namespace tzsdk::gpu
