#pragma once

#include <string>
#include <string_view>

namespace tzsdk::gpu {

// Code that ships its own shaders: a name, and the source of its default library (the text
// format Library.h describes). `Device::newDefaultLibrary` compiles it.
struct Bundle {
  std::string identifier;
  std::string_view librarySource;
};

}  // namespace tzsdk::gpu
