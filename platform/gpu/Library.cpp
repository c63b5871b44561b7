/*
 * Looks up a library's compiled functions by name, and hands each function's GL shader object back
 * to the shared GL context when the function is destroyed.
 */
#include "platform/gpu/Library.h"

#include "platform/gpu/GlContext.h"

namespace tzsdk::gpu {

Function::~Function() {
  if (auto* context = GlContext::shared()) context->release(GlContext::Kind::shader, shader_);
}

std::shared_ptr<Function> Library::functionNamed(std::string_view name) const {
  for (const auto& function : functions_) {
    // Linear search; with duplicate names the first one in functions_ wins.
    if (function->name() == name) return function;
  }
  return nullptr;
}

std::vector<std::string> Library::functionNames() const {
  std::vector<std::string> names;
  for (const auto& function : functions_) names.push_back(function->name());
  return names;
}

}  // namespace tzsdk::gpu
