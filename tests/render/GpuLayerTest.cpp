/*
 * Exercises the gpu layer directly through a small shader library compiled in SetUp. Each test
 * builds pipelines from the vertex function quad and one of the two fragment functions, encodes
 * passes into command buffers, commits them and reads the target texture back as RGBA bytes to
 * check pixels. The fixture helpers chain into one another: paintPass calls pipeline and takes a
 * buffer from paint, so one call yields a command buffer ready to commit. Beyond drawing, the
 * tests pin down how libraries report compile failures, which thread commits and uploads must run
 * on, deferred deletion of objects released elsewhere, and the replaceable device factory.
 */
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/gpu/Device.h"
#include "platform/gpu/RenderView.h"
#include "render/RenderTestSupport.h"
#include "src/render/OrvShaders.h"

namespace tzsdk {
namespace {

using test::near;

// A library that paints its whole viewport in the colour held by fragment buffer 0.
constexpr const char* kSolidLibrary = R"glsl(
precision highp float;
#pragma tzsdk_function(vertex, quad)
void quad() {
  // Two triangles over the clip square from gl_VertexID alone.
  vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1),
                            vec2(-1, 1), vec2(1, -1), vec2(1, 1));
  gl_Position = vec4(corners[gl_VertexID], 0, 1);
}
#pragma tzsdk_function(fragment, solid)
layout(std140) uniform fragment_buffer_0 { vec4 paint; };
out vec4 color;
void solid() { color = paint; }
#pragma tzsdk_function(fragment, topHalfRed)
out vec4 color;
void topHalfRed() {
  // gl_FragCoord counts rows from the top of the target, like the viewport.
  color = gl_FragCoord.y < 4.0 ? vec4(1, 0, 0, 1) : vec4(0, 0, 1, 1);
}
)glsl";

// Holds one device and the library compiled from kSolidLibrary; every GpuLayer test starts with
// both in place.
class GpuLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = test::requireDevice();
    ASSERT_TRUE(device_);
    // The library result carries an error text on failure, and it is streamed into the assertion
    // message so that a compile failure shows the compiler's output; the fatal assertion ends the
    // test before library_ is used.
    auto library = device_->newLibrary(kSolidLibrary);
    ASSERT_TRUE(library) << library.error();
    library_ = *library;
  }

  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
  // returning void; on failure the test is marked failed and nullptr goes back to the caller.
  std::shared_ptr<gpu::RenderPipelineState> pipeline(const char* fragment) {
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = library_->functionNamed("quad");
    descriptor.fragmentFunction = library_->functionNamed(fragment);
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::bgra8Unorm;
    auto state = device_->newRenderPipelineState(descriptor);
    EXPECT_TRUE(state) << state.error();
    return state ? *state : nullptr;
  }

  // Four floats, 16 bytes, matching the vec4 paint in fragment_buffer_0; the shared-buffer test
  // checks that length.
  std::shared_ptr<gpu::Buffer> paint(float r, float g, float b, float a) {
    const float rgba[4] = {r, g, b, a};
    return device_->newBuffer(rgba, sizeof rgba);
  }

  // One pass into `target` that clears it to blue and paints `viewport` with `buffer`'s colour.
  std::shared_ptr<gpu::CommandBuffer> paintPass(const std::shared_ptr<gpu::Texture>& target,
                                                gpu::Viewport viewport,
                                                std::shared_ptr<gpu::Buffer> buffer) {
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].clearColor = {0, 0, 1, 1};
    // Each call takes a fresh queue and a fresh pipeline, so two passes share nothing but the
    // target and the buffer they are given.
    auto commands = device_->newCommandQueue()->commandBuffer();
    auto encoder = commands->renderCommandEncoder(pass);
    encoder->setViewport(viewport);
    encoder->setRenderPipelineState(pipeline("solid"));
    encoder->setFragmentBuffer(std::move(buffer), 0, 0);
    // Six vertices because quad builds two triangles from gl_VertexID 0 to 5; no vertex buffer is
    // bound. The pass records four commands, viewport, pipeline, fragment buffer and draw, which
    // is the count the commit test checks.
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 6);
    encoder->endEncoding();
    return commands;
  }

  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Library> library_;
};

TEST_F(GpuLayer, LibraryFindsItsFunctionsByNameAndReportsWhatDoesNotCompile) {
  // Names come back in declaration order; asking for a name the library lacks gives nullptr rather
  // than failing.
  EXPECT_EQ(library_->functionNames(), (std::vector<std::string>{"quad", "solid", "topHalfRed"}));
  EXPECT_EQ(library_->functionNamed("quad")->functionType(), gpu::FunctionType::vertex);
  EXPECT_EQ(library_->functionNamed("solid")->functionType(), gpu::FunctionType::fragment);
  EXPECT_EQ(library_->functionNamed("missing"), nullptr);

  // The renderers' own shader bundle must compile here too and provide the two function names they
  // look up.
  const auto library = device_->newDefaultLibrary(OrvShaders::bundle());
  ASSERT_TRUE(library);
  EXPECT_TRUE(library->functionNamed("vertexShader"));
  EXPECT_TRUE(library->functionNamed("fragment_yuv420"));

  const auto broken = device_->newLibrary(
      "#pragma tzsdk_function(fragment, broken)\nout vec4 c;\nvoid broken() { c = nope; }\n");
  ASSERT_FALSE(broken);
  // The error text names the function whose body failed to compile.
  EXPECT_NE(broken.error().find("broken"), std::string::npos) << broken.error();
  EXPECT_FALSE(device_->newLibrary("void main() {}\n")) << "a library without functions";
  EXPECT_EQ(device_->newDefaultLibrary({"broken", "#pragma tzsdk_function(vertex, v)\n"}),
            nullptr);
}

// Each missing part is tried alone against an otherwise complete descriptor. rgba8Unorm is
// accepted too, so bgra8Unorm is not the only usable format.
TEST_F(GpuLayer, PipelineNeedsBothFunctionsAndAColourFormatToDrawInto) {
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.vertexFunction = library_->functionNamed("quad");
  descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::bgra8Unorm;
  EXPECT_FALSE(device_->newRenderPipelineState(descriptor)) << "no fragment function";
  descriptor.fragmentFunction = library_->functionNamed("solid");
  descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::invalid;
  EXPECT_FALSE(device_->newRenderPipelineState(descriptor)) << "no colour format";
  descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba8Unorm;
  EXPECT_TRUE(device_->newRenderPipelineState(descriptor));
}

TEST_F(GpuLayer, ViewportOriginIsTheTopLeftAndMayReachBeyondTheTarget) {
  const auto target = device_->newTexture({gpu::PixelFormat::bgra8Unorm, 8, 8});
  // Top-left quarter painted red.
  auto commands = paintPass(target, {0, 0, 4, 4, 0, 1}, paint(1, 0, 0, 1));
  // Commit runs the work at once: the status is completed as soon as it returns, with no wait
  // call.
  commands->commit();
  ASSERT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->error();
  auto image = target->readRgba();
  ASSERT_TRUE(image);
  // (1, 1) lies inside the 4 × 4 quarter; (6, 1) is right of it and (1, 6) below it, both still
  // holding the blue clear colour.
  EXPECT_EQ(image->pixel(1, 1), (gpu::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(image->pixel(6, 1), (gpu::Rgba{0, 0, 255, 255}));
  EXPECT_EQ(image->pixel(1, 6), (gpu::Rgba{0, 0, 255, 255}));

  // A viewport twice the target's height: its upper half is the whole target.
  commands = paintPass(target, {0, 0, 8, 16, -1, 1}, paint(0, 1, 0, 0.5f));
  // With a viewport 16 rows tall on an 8-row target, rows 0 to 7 of the quad land on the target,
  // so every pixel, (7, 7) included, is overwritten.
  commands->commit();
  image = target->readRgba();
  // Alpha 0.5 is stored as the byte 128: 0.5 × 255 = 127.5, rounded.
  EXPECT_EQ(image->pixel(0, 0), (gpu::Rgba{0, 255, 0, 128})) << "no blending: alpha as written";
  EXPECT_EQ(image->pixel(7, 7), (gpu::Rgba{0, 255, 0, 128}));

  // Fragment coordinates count rows from the top too.
  gpu::RenderPassDescriptor pass;
  // This pass sets neither a clear colour nor a viewport; topHalfRed writes every pixel itself, so
  // nothing from the earlier passes shows through.
  pass.colorAttachments[0].texture = target;
  commands = device_->newCommandQueue()->commandBuffer();
  auto encoder = commands->renderCommandEncoder(pass);
  encoder->setRenderPipelineState(pipeline("topHalfRed"));
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 6);
  encoder->endEncoding();
  commands->commit();
  image = target->readRgba();
  // Row 0 has gl_FragCoord.y 0.5, below 4, and is red; row 7 has 7.5 and is blue.
  EXPECT_EQ(image->pixel(3, 0), (gpu::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(image->pixel(3, 7), (gpu::Rgba{0, 0, 255, 255}));
}

// The CPU writes into contents() between two commits, and the second draw sees the new colour with
// no explicit synchronisation call.
TEST_F(GpuLayer, SharedBufferWritesReachTheNextCommandBuffer) {
  const auto target = device_->newTexture({gpu::PixelFormat::rgba8Unorm, 2, 2});
  const auto colour = paint(1, 0, 0, 1);
  paintPass(target, {0, 0, 2, 2, 0, 1}, colour)->commit();
  EXPECT_EQ(target->readRgba()->pixel(0, 0), (gpu::Rgba{255, 0, 0, 255}));
  const float white[4] = {1, 1, 1, 1};
  std::memcpy(colour->contents(), white, sizeof white);
  paintPass(target, {0, 0, 2, 2, 0, 1}, colour)->commit();
  EXPECT_EQ(target->readRgba()->pixel(0, 0), (gpu::Rgba{255, 255, 255, 255}));
  EXPECT_EQ(colour->length(), 16u);
  // A zero-length buffer from a null pointer is refused.
  EXPECT_EQ(device_->newBuffer(nullptr, 0), nullptr);
}

TEST_F(GpuLayer, CommitRunsOnlyOnTheGlThreadAndReportsWhatItRan) {
  const auto target = device_->newTexture({gpu::PixelFormat::rgba8Unorm, 2, 2});
  std::vector<const gpu::CommandBuffer*> seen;
  // The lambda captures seen by reference, which is why the observer is cleared before the test
  // ends and seen goes out of scope.
  device_->setCommitObserver([&](const gpu::CommandBuffer& c) { seen.push_back(&c); });

  auto commands = paintPass(target, {0, 0, 2, 2, 0, 1}, paint(1, 0, 0, 1));
  // A commit from another thread does not run the work: the buffer ends in the error status with
  // this exact message.
  std::thread([&] { commands->commit(); }).join();
  EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::error);
  EXPECT_EQ(commands->error(), "committed off the GL thread");

  commands = paintPass(target, {0, 0, 2, 2, 0, 1}, paint(1, 0, 0, 1));
  commands->commit();
  EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed);
  // Two entries, one for each commit: the failed off-thread one reached the observer as well.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), commands.get());
  ASSERT_EQ(commands->encodedPasses().size(), 1u);
  // The four commands recorded by paintPass; endEncoding adds none.
  EXPECT_EQ(commands->encodedPasses()[0]->commands.size(), 4u);
  device_->setCommitObserver(nullptr);

  // A committed command buffer is expected to hand out no further encoders.
  EXPECT_EQ(commands->renderCommandEncoder({}), nullptr) << "after commit";
}

TEST_F(GpuLayer, ObjectsDroppedOnAnotherThreadAreDeletedLaterOnTheGlThread) {
  auto target = device_->newTexture({gpu::PixelFormat::rgba8Unorm, 2, 2});
  auto buffer = paint(0, 1, 0, 1);
  paintPass(target, {0, 0, 2, 2, 0, 1}, buffer)->commit();  // both now have GL names
  // The last references are dropped off the GL thread, so the GL names cannot be deleted there;
  // the rest of the test only requires that later work on the GL thread still completes.
  std::thread([&] {
    target.reset();
    buffer.reset();
  }).join();
  // The next GL work deletes them; a new pass must still run cleanly.
  const auto other = device_->newTexture({gpu::PixelFormat::rgba8Unorm, 2, 2});
  auto commands = paintPass(other, {0, 0, 2, 2, 0, 1}, paint(1, 1, 0, 1));
  commands->commit();
  EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed);
  // Yellow comes from paint(1, 1, 0, 1): red and green at 255, blue at 0.
  EXPECT_EQ(other->readRgba()->pixel(1, 1), (gpu::Rgba{255, 255, 0, 255}));
}

TEST_F(GpuLayer, TexturesKeepRowZeroAtTheTopAndRefuseWhatDoesNotFit) {
  const auto texture = device_->newTexture({gpu::PixelFormat::rgba8Unorm, 2, 2});
  // Rows 12 bytes apart: not a whole number of pixels, uploaded row by row.
  const std::uint8_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0,
                               9, 10, 11, 12, 13, 14, 15, 16};
  // Two RGBA pixels take 8 bytes; bytes 8 to 11 of row 0 are padding, and row 1 starts at offset
  // 12.
  ASSERT_TRUE(texture->replaceRegion({0, 0, 2, 2}, rows, 12));
  const auto image = texture->readRgba();
  EXPECT_EQ(image->pixel(0, 0), (gpu::Rgba{1, 2, 3, 4}));
  // Pixel (1, 1) is bytes 4 to 7 of row 1, offsets 16 to 19 of rows: 13, 14, 15, 16.
  EXPECT_EQ(image->pixel(1, 1), (gpu::Rgba{13, 14, 15, 16}));
  // An origin of (1, 1) with size 2 × 2 reaches row and column 2 of a 2 × 2 texture.
  EXPECT_FALSE(texture->replaceRegion({1, 1, 2, 2}, rows, 12)) << "outside the texture";
  // A 4-byte stride is shorter than the 8 bytes two RGBA pixels need.
  EXPECT_FALSE(texture->replaceRegion({0, 0, 2, 2}, rows, 4)) << "rows too short";
  // Starts true so that a false can only come from replaceRegion itself.
  bool offThread = true;
  std::thread([&] { offThread = texture->replaceRegion({0, 0, 2, 2}, rows, 12); }).join();
  EXPECT_FALSE(offThread);

  // An invalid format, a zero width and one past maxTextureDimension each give nullptr.
  EXPECT_EQ(device_->newTexture({gpu::PixelFormat::invalid, 2, 2}), nullptr);
  EXPECT_EQ(device_->newTexture({gpu::PixelFormat::r8Unorm, 0, 2}), nullptr);
  EXPECT_EQ(device_->newTexture({gpu::PixelFormat::r8Unorm, device_->maxTextureDimension() + 1, 2}),
            nullptr);
  // An r8Unorm texture can be made, but readRgba refuses it.
  EXPECT_FALSE(device_->newTexture({gpu::PixelFormat::r8Unorm, 2, 2})->readRgba())
      << "only colour formats read back";
}

TEST(GpuDevice, TheFactoryCanStandInForTheGpu) {
  // The setter returns the factory it replaced; putting it back at the end lets later tests get a
  // real device again.
  const auto previous = gpu::setSystemDefaultDeviceFactory([] { return nullptr; });
  EXPECT_EQ(gpu::createSystemDefaultDevice(), nullptr);
  // When the factory yields nothing, the reason is kept and read back through
  // systemDefaultDeviceError.
  EXPECT_EQ(gpu::systemDefaultDeviceError(), "the device factory made none");
  gpu::setSystemDefaultDeviceFactory(previous);
  const auto device = gpu::createSystemDefaultDevice();
  ASSERT_TRUE(device);
  // Two calls return the same shared_ptr.
  EXPECT_EQ(device, gpu::createSystemDefaultDevice()) << "one device per process";
  EXPECT_FALSE(device->name().empty());
}

}  // namespace
}  // namespace tzsdk
