#include "platform/gpu/Device.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <utility>
#include <vector>

#include "platform/gpu/Bindings.h"
#include "platform/gpu/GlContext.h"
#include "platform/gpu/GlContextScope.h"

namespace tzsdk::gpu {
namespace {

// One function of a library source: its stage, the name from its marker, and the lines after the
// marker up to the next marker.
struct Section {
  FunctionType type;
  std::string name;
  int firstLine;  // 1-based line of the source where the section's text starts
  std::string text;
};

struct ParsedLibrary {
  std::string shared;
  std::vector<Section> sections;
};

ParsedLibrary parseLibrary(std::string_view source) {
  static const std::regex marker(R"(^\s*#\s*pragma\s+tzsdk_function\s*\()"
                                 R"(\s*(vertex|fragment)\s*,\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)\s*$)");
  ParsedLibrary parsed;
  std::string* into = &parsed.shared;
  int lineNumber = 0;
  std::size_t at = 0;
  // The `<=` lets an empty source, or one ending in a newline, still yield a final empty line;
  // every kept line gets a trailing newline, so "a\n" yields "a\n\n".
  while (at <= source.size()) {
    const std::size_t end = std::min(source.find('\n', at), source.size());
    const std::string line(source.substr(at, end - at));
    ++lineNumber;
    std::smatch match;
    if (std::regex_match(line, match, marker)) {
      parsed.sections.push_back({match[1] == "vertex" ? FunctionType::vertex
                                                      : FunctionType::fragment,
                                 match[2], lineNumber + 1, {}});
      // Re-pointed right after each push_back, since growing the vector may move the earlier
      // sections.
      into = &parsed.sections.back().text;
    } else {
      *into += line;
      *into += '\n';
    }
    if (end == source.size()) break;
    at = end + 1;
  }
  return parsed;
}

// Appends a GLSL `main` that calls the section's named function, so each function is written as an
// ordinary function and not as `main`.
std::string entryPoint(const Section& section) {
  if (section.type == FunctionType::vertex) {
    // Clip space is y up with row 0 of the target at the top (see Library.h); GL puts window
    // row 0 at clip y −1, so the vertex stage turns y over once here.
    return "void main() {\n  " + section.name + "();\n  gl_Position.y = -gl_Position.y;\n}\n";
  }
  return "void main() {\n  " + section.name + "();\n}\n";
}

// Sizes the buffer to at least one byte so `data()` is writable when GL reports length 0.
// `c_str()` cuts the copy at the first NUL, so the terminator GL writes is not kept.
std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log.c_str();
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  return log.c_str();
}

// These are heap-allocated and never deleted, so no destructor runs at exit and calls made late in
// shutdown still find them.
std::mutex& factoryMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}
DeviceFactory& factory() {
  static DeviceFactory* const f = new DeviceFactory();
  return *f;
}
std::string& lastError() {
  static std::string* const e = new std::string();
  return *e;
}

}  // namespace

// Builds the device once around the shared context. If no context can be made, the stored pointer
// stays empty, and later calls return empty without retrying.
std::shared_ptr<Device> makeSystemDevice() {
  // Never destroyed, like the context it wraps.
  static std::shared_ptr<Device>* const device = [] {
    auto* made = new std::shared_ptr<Device>();
    if (GlContext* context = GlContext::shared()) made->reset(new Device(*context));
    return made;
  }();
  return *device;
}

std::shared_ptr<Device> createSystemDefaultDevice() {
  // The factory is copied under the lock and called outside it, so a factory that itself calls
  // setSystemDefaultDeviceFactory or systemDefaultDeviceError does not deadlock.
  DeviceFactory replacement;
  {
    std::lock_guard lock(factoryMutex());
    replacement = factory();
  }
  std::shared_ptr<Device> device = replacement ? replacement() : makeSystemDevice();
  std::lock_guard lock(factoryMutex());
  // Records why this call got no device: empty on success, a fixed message when a replacement
  // factory returned none, otherwise the context's creation error.
  lastError() = device        ? std::string()
                : replacement ? std::string("the device factory made none")
                              : GlContext::creationError();
  return device;
}

std::string systemDefaultDeviceError() {
  std::lock_guard lock(factoryMutex());
  return lastError();
}

DeviceFactory setSystemDefaultDeviceFactory(DeviceFactory replacement) {
  std::lock_guard lock(factoryMutex());
  // Hands back the previous factory so a caller such as a test can restore it.
  return std::exchange(factory(), std::move(replacement));
}

const std::string& Device::name() const { return context_.rendererName(); }

int Device::maxTextureDimension() const { return context_.maxTextureSize(); }

std::shared_ptr<CommandQueue> Device::newCommandQueue() {
  return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this()));
}

// `options` is not read here.
std::shared_ptr<Buffer> Device::newBuffer(const void* bytes, std::size_t length,
                                          ResourceOptions) {
  if (length == 0) return nullptr;
  std::shared_ptr<Buffer> buffer(new Buffer(length));
  if (bytes != nullptr) std::memcpy(buffer->contents(), bytes, length);
  return buffer;
}

std::shared_ptr<Texture> Device::newTexture(const TextureDescriptor& descriptor) {
  // A zero byte size per pixel counts as an invalid format. On a context whose maxTextureSize is
  // 2048, a 4096 by 1 texture is refused.
  if (bytesPerPixel(descriptor.pixelFormat) == 0 || descriptor.width < 1 ||
      descriptor.height < 1 || descriptor.width > maxTextureDimension() ||
      descriptor.height > maxTextureDimension()) {
    return nullptr;
  }
  return std::shared_ptr<Texture>(new Texture(descriptor));
}

Expected<std::shared_ptr<Library>> Device::newLibrary(std::string_view source) {
  // Compiling needs the context current, so a call off the GL thread fails here with the scope's
  // refusal before any parsing.
  const GlContextScope scope(&context_);
  if (!scope) return unexpected(std::string(scope.refusal()));
  const ParsedLibrary parsed = parseLibrary(source);
  // Text with no marker line yields only a shared prefix and is refused.
  if (parsed.sections.empty()) return unexpected(std::string("the library has no functions"));
  auto library = std::make_shared<Library>();
  for (const Section& section : parsed.sections) {
    // Functions are added one at a time, so the lookup sees only earlier sections; the second of
    // two same-named sections fails.
    if (library->functionNamed(section.name)) {
      return unexpected("function " + section.name + " is declared twice");
    }
    const std::string text = "#version 300 es\n#line 1\n" + parsed.shared + "#line " +
                             std::to_string(section.firstLine) + "\n" + section.text +
                             entryPoint(section);
    const GLuint shader = glCreateShader(
        section.type == FunctionType::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* sourceText = text.c_str();
    glShaderSource(shader, 1, &sourceText, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
      const std::string log = shaderLog(shader);
      glDeleteShader(shader);
      return unexpected("function " + section.name + " does not compile: " + log);
    }
    library->functions_.push_back(
        std::shared_ptr<Function>(new Function(section.name, section.type, shader)));
  }
  return library;
}

std::shared_ptr<Library> Device::newDefaultLibrary(const Bundle& bundle) {
  auto library = newLibrary(bundle.librarySource);
  return library ? std::move(library).value() : nullptr;
}

Expected<std::shared_ptr<RenderPipelineState>> Device::newRenderPipelineState(
    const RenderPipelineDescriptor& descriptor) {
  const auto& vertex = descriptor.vertexFunction;
  const auto& fragment = descriptor.fragmentFunction;
  // Both checks test the function's stage, so a swapped pair fails here rather than at link time.
  if (!vertex || vertex->functionType() != FunctionType::vertex) {
    return unexpected(std::string("no vertex function"));
  }
  if (!fragment || fragment->functionType() != FunctionType::fragment) {
    return unexpected(std::string("no fragment function"));
  }
  // Only colour attachment 0 is checked, and its format is kept with the state.
  const PixelFormat format = descriptor.colorAttachments[0].pixelFormat;
  if (!isColorRenderable(format)) {
    return unexpected(std::string("colour attachment 0 has no format a pass can draw into"));
  }
  // Checks that need no GL come first, so a bad descriptor is reported the same way on any thread.
  const GlContextScope scope(&context_);
  if (!scope) return unexpected(std::string(scope.refusal()));

  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex->shader_);
  glAttachShader(program, fragment->shader_);
  glLinkProgram(program);
  // The linked program keeps working after detaching, and the shaders can still be linked into
  // other pipelines.
  glDetachShader(program, vertex->shader_);
  glDetachShader(program, fragment->shader_);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    const std::string log = programLog(program);
    glDeleteProgram(program);
    return unexpected("the functions do not link: " + log);
  }
  // Tie the argument tables to the names the functions use (Library.h).
  glUseProgram(program);
  // For each stage and table slot, a uniform block or sampler that the program declares under the
  // generated name is tied to that slot's fixed binding point or texture unit. Names the program
  // does not use are skipped. glUniform1i needs the program in use, hence glUseProgram around the
  // loop.
  for (const ShaderStage stage : {ShaderStage::vertex, ShaderStage::fragment}) {
    for (std::size_t index = 0; index < kArgumentTableSize; ++index) {
      const GLuint block =
          glGetUniformBlockIndex(program, argumentName(stage, "buffer", index).c_str());
      if (block != GL_INVALID_INDEX) {
        glUniformBlockBinding(program, block, uniformBindingPoint(stage, index));
      }
      const GLint sampler =
          glGetUniformLocation(program, argumentName(stage, "texture", index).c_str());
      if (sampler >= 0) glUniform1i(sampler, static_cast<GLint>(textureUnit(stage, index)));
    }
  }
  // Unbinds the program so later GL work in the context starts without it.
  glUseProgram(0);
  return std::shared_ptr<RenderPipelineState>(new RenderPipelineState(program, format));
}

void Device::setCommitObserver(CommitObserver observer) {
  std::lock_guard lock(observerMutex_);
  // Stores a shared pointer to a const copy, so didRun can call the observer after dropping the
  // lock while another thread replaces it.
  observer_ = observer ? std::make_shared<const CommitObserver>(std::move(observer)) : nullptr;
}

// Copies the pointer under the lock and calls outside it. An observer that calls setCommitObserver
// therefore does not deadlock, and a replaced observer stays alive until this call ends.
void Device::didRun(const CommandBuffer& commandBuffer) {
  std::shared_ptr<const CommitObserver> observer;
  {
    std::lock_guard lock(observerMutex_);
    observer = observer_;
  }
  if (observer) (*observer)(commandBuffer);
}

}  // namespace tzsdk::gpu
