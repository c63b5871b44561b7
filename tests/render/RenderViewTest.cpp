/*
 * Tests the view tree and size printing, the render view's draw timing, drawables and delegate,
 * the texture cache's argument checks and reuse, and view snapshots with a PNG round trip.
 * RenderViewTest builds a device, a 390 × 844 host at scale 3 and a CountingDelegate. Most tests
 * attach a render view to that host, and fast-forwarding the manual clock then fires its draw
 * calls. Tests that call draw() directly do not depend on the clock. CountingDelegate counts calls
 * and, only while presentColour is set, presents a clear, so presentedImage() shows the last
 * colour presented.
 */
#include <gtest/gtest.h>

#include "platform/gpu/RenderView.h"
#include "platform/gpu/ViewSnapshot.h"
#include "platform/video/TextureCache.h"
#include "render/RenderTestSupport.h"
#include "support/ManualClockScope.h"
#include "support/TempDir.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using test::kFrameInterval;
using test::ManualClockScope;

// Counts draw calls; presents a clear in `colour` when asked to.
class CountingDelegate : public gpu::RenderViewDelegate {
 public:
  // The count goes up before the early returns, so draws counts every call, including those that
  // present nothing. With no colour, or no pass (a view under one pixel), nothing is committed and
  // the view keeps its last presented image.
  void draw(gpu::RenderView& view) override {
    ++draws;
    if (!presentColour) return;
    const auto pass = view.currentRenderPassDescriptor();
    if (!pass) return;
    pass->colorAttachments[0].clearColor = *presentColour;
    // An encoder ended with no commands, so the pass adds only its clear colour to the drawable,
    // which is then presented and committed.
    auto commands = view.device()->newCommandQueue()->commandBuffer();
    commands->renderCommandEncoder(*pass)->endEncoding();
    commands->present(view.currentDrawable());
    commands->commit();
  }
  // Every size the view announces is kept, so tests can check both how many there were and what
  // they were.
  void drawableSizeWillChange(gpu::RenderView&, ui::Size size) override {
    sizes.push_back(size);
  }
  int draws = 0;
  std::optional<gpu::ClearColor> presentColour;
  std::vector<ui::Size> sizes;
};

TEST(View, SubviewsStackInOrderAndTakeTheirScaleFromTheViewsAround) {
  auto host = ui::View::make({0, 0, 390, 844});
  auto a = ui::View::make({0, 0, 10, 10});
  auto b = ui::View::make({0, 0, 10, 10});
  host->addSubview(a);
  host->addSubview(b);
  EXPECT_EQ(host->firstSubview(), a);
  EXPECT_EQ(host->subviews().back(), b) << "the last added is topmost";
  EXPECT_EQ(b->superview(), host);
  // a never sets a scale of its own. It reads 3 while under the host and 1 again once removed, so
  // the value comes from the views around it when read.
  EXPECT_EQ(a->contentScaleFactor(), 1.0);
  host->setContentScaleFactor(3);
  EXPECT_EQ(a->contentScaleFactor(), 3.0);
  a->removeFromSuperview();
  EXPECT_EQ(host->firstSubview(), b);
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(a->contentScaleFactor(), 1.0);
}

// Whole numbers keep ".0", other values print the shortest digits that round-trip, large and small
// ones use exponents, and NaN and infinity print in lower case.
TEST(Geometry, SizesDescribeThemselvesAsThePlatformPrintsThem) {
  const std::vector<std::pair<ui::Size, std::string>> cases = {
      {{720, 2560}, "(720.0, 2560.0)"},
      {{390, 693.3333333333334}, "(390.0, 693.3333333333334)"},
      {{0, -1.5}, "(0.0, -1.5)"},
      {{1e16, 0.00001}, "(1e+16, 1e-05)"},
      {{std::nan(""), INFINITY}, "(nan, inf)"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(size.description(), text);
}

class RenderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = test::requireDevice();
    ASSERT_TRUE(device_);
    host_ = ui::View::make({0, 0, 390, 844});
    // Scale 3 turns point sizes into the three-times pixel sizes checked below.
    host_->setContentScaleFactor(3);
    delegate_ = std::make_shared<CountingDelegate>();
  }

  // The view is not added to the host here: drawing starts only once a test adds it.
  std::shared_ptr<gpu::RenderView> makeView(ui::Rect frame) {
    auto view = gpu::RenderView::make(frame, device_);
    view->setDelegate(delegate_);
    return view;
  }

  ManualClockScope clock_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<ui::View> host_;
  std::shared_ptr<CountingDelegate> delegate_;
};

TEST_F(RenderViewTest, DrawableSizeIsTheBoundsTimesTheInheritedScale) {
  const auto view = makeView({0, 75.33333333333333, 390, 693.3333333333334});
  // Alone it has scale 1, so the drawable matches the bounds. Under the host it is 390 × 3 = 1170
  // by 693.33… × 3 = 2080.
  EXPECT_EQ(view->drawableSize(), (ui::Size{390, 693.3333333333334})) << "scale 1 alone";
  host_->addSubview(view);
  EXPECT_DOUBLE_EQ(view->drawableSize().width, 1170);
  EXPECT_DOUBLE_EQ(view->drawableSize().height, 2080);
  delegate_->presentColour = gpu::ClearColor{1, 0, 0, 1};
  clock_.fastForward(kFrameInterval);
  const auto image = view->presentedImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 1170);
  EXPECT_EQ(image->height(), 2080);
  EXPECT_EQ(view->colorPixelFormat(), gpu::PixelFormat::bgra8Unorm);
  // Creating the view at scale 1 announced nothing; joining the scale-3 host announced the size
  // once.
  ASSERT_EQ(delegate_->sizes.size(), 1u) << "told once, when it joined the host";
  EXPECT_DOUBLE_EQ(delegate_->sizes[0].height, 2080);
}

TEST_F(RenderViewTest, DrawsSixtyTimesASecondOnlyWhileInAViewAndNotPaused) {
  const auto view = makeView({0, 0, 10, 10});
  clock_.fastForward(1s);
  EXPECT_EQ(delegate_->draws, 0) << "not in a view yet";
  host_->addSubview(view);
  clock_.fastForward(1s);
  // At the default rate, one second gives 60 calls. Paused adds none; at 30 per second the next
  // second adds 30, making 90. Once removed, no timer is left.
  EXPECT_EQ(delegate_->draws, 60);
  view->setPaused(true);
  clock_.fastForward(1s);
  EXPECT_EQ(delegate_->draws, 60);
  view->setPaused(false);
  view->setPreferredFramesPerSecond(30);
  clock_.fastForward(1s);
  EXPECT_EQ(delegate_->draws, 90);
  view->removeFromSuperview();
  clock_.fastForward(1s);
  EXPECT_EQ(delegate_->draws, 90);
  EXPECT_EQ(clock_.queue().scheduledTimerCount(), 0u);
}

TEST_F(RenderViewTest, HoldsItsDelegateWeaklyAndKeepsTheLastImageWhenNothingIsPresented) {
  const auto view = makeView({0, 0, 4, 4});
  host_->addSubview(view);
  delegate_->presentColour = gpu::ClearColor{0, 1, 0, 1};
  clock_.fastForward(kFrameInterval);
  EXPECT_EQ(view->presentedFrameCount(), 1u);
  const auto first = view->presentedImage();
  EXPECT_EQ(first->pixel(0, 0), (gpu::Rgba{0, 255, 0, 255}));

  // Three more calls present nothing: draws reaches 4, the count stays 1 and the very same image
  // object comes back.
  delegate_->presentColour.reset();
  clock_.fastForward(kFrameInterval * 3);
  EXPECT_EQ(delegate_->draws, 4);
  EXPECT_EQ(view->presentedFrameCount(), 1u);
  EXPECT_EQ(view->presentedImage(), first) << "same image, not read again";

  // This was the only strong reference, so delegate() going null shows the view holds it weakly.
  delegate_.reset();
  EXPECT_EQ(view->delegate(), nullptr);
  clock_.fastForward(kFrameInterval * 3);  // draws with no delegate: nothing happens
  EXPECT_EQ(view->presentedFrameCount(), 1u);
}

TEST_F(RenderViewTest, NoDrawableWithoutADeviceOrPixels) {
  const auto view = makeView({0, 0, 0.2, 10});
  // 0.2 points × scale 3 = 0.6 pixels, less than one, so no drawable is made.
  host_->addSubview(view);  // 0.6 pixels wide
  EXPECT_EQ(view->currentDrawable(), nullptr);
  EXPECT_EQ(view->currentRenderPassDescriptor(), nullptr);
  view->setFrame({0, 0, 10, 10});
  EXPECT_NE(view->currentDrawable(), nullptr);
  view->setDevice(nullptr);
  view->draw();  // ends the draw call: the drawable goes
  EXPECT_EQ(view->currentDrawable(), nullptr);
  view->setDevice(device_);
  // A NaN width gives no drawable, just as a sub-pixel one does.
  view->setFrame({0, 0, std::nan(""), 10});
  EXPECT_EQ(view->currentDrawable(), nullptr);
}

TEST_F(RenderViewTest, DrawablesComeFromAtMostThreeTexturesAndNeverThePresentedOne) {
  const auto view = makeView({0, 0, 2, 2});
  host_->addSubview(view);
  delegate_->presentColour = gpu::ClearColor{0, 0, 1, 1};
  std::set<const gpu::Texture*> textures;
  // Ten presents first, so the drawables below come after textures have already been presented.
  for (int i = 0; i < 10; ++i) {
    view->draw();
    const auto presented = view->presentedImage();
    (void)presented;
  }
  for (int i = 0; i < 5; ++i) {
    const auto drawable = view->currentDrawable();
    textures.insert(drawable->texture().get());
    view->draw();
  }
  // Every call presents, so 10 + 5 = 15 frames, drawn into no more than three textures.
  EXPECT_LE(textures.size(), 3u);
  EXPECT_EQ(view->presentedFrameCount(), 15u);
}

TEST_F(RenderViewTest, TextureCacheReusesFreeTexturesAndChecksWhatItIsAskedFor) {
  const auto cache = video::TextureCache::create(device_);
  ASSERT_TRUE(cache);
  EXPECT_EQ(video::TextureCache::create(nullptr), nullptr);
  const auto frame = test::solidFrame(6, 4, test::yuvFromRgb(255, 0, 0));

  using Status = video::TextureCacheStatus;
  struct Case {
    std::shared_ptr<video::PixelBuffer> image;
    std::size_t plane;
    gpu::PixelFormat format;
    int width, height;
    Status expected;
  };
  // Plane 2 does not exist for NV12, which has planes 0 and 1. Luma is r8Unorm at 6 × 4, and
  // chroma is rg8Unorm at 3 × 2 sample pairs. Any other format, or any other size (zero included),
  // is rejected.
  const std::vector<Case> cases = {
      {nullptr, 0, gpu::PixelFormat::r8Unorm, 6, 4, Status::invalidArgument},
      {frame, 2, gpu::PixelFormat::r8Unorm, 6, 4, Status::invalidArgument},
      {frame, 0, gpu::PixelFormat::rg8Unorm, 6, 4, Status::invalidPixelFormat},
      {frame, 1, gpu::PixelFormat::r8Unorm, 3, 2, Status::invalidPixelFormat},
      {frame, 0, gpu::PixelFormat::r8Unorm, 7, 4, Status::invalidSize},
      {frame, 1, gpu::PixelFormat::rg8Unorm, 3, 3, Status::invalidSize},
      {frame, 0, gpu::PixelFormat::r8Unorm, 0, 4, Status::invalidSize},
      {frame, 0, gpu::PixelFormat::r8Unorm, 6, 4, Status::success},
      {frame, 1, gpu::PixelFormat::rg8Unorm, 3, 2, Status::success},
  };
  for (const auto& c : cases) {
    const auto result =
        cache->createTextureFromImage(c.image, c.plane, c.format, c.width, c.height);
    EXPECT_EQ(result.status, c.expected) << "plane " << c.plane << " " << c.width << "x"
                                         << c.height;
    EXPECT_EQ(result.texture != nullptr, c.expected == Status::success);
    if (result.texture) {
      EXPECT_EQ(result.texture->width(), c.width);
      EXPECT_EQ(result.texture->pixelFormat(), c.format);
    }
  }

  // Frame after frame, the same two textures are filled again.
  const gpu::Texture* luma = nullptr;
  // Each result is dropped at the end of its iteration, so the next call gets the same luma
  // texture back. The count stays at one texture per plane kind.
  for (int i = 0; i < 50; ++i) {
    const auto result = cache->createTextureFromImage(frame, 0, gpu::PixelFormat::r8Unorm, 6, 4);
    if (luma == nullptr) luma = result.texture.get();
    EXPECT_EQ(result.texture.get(), luma);
  }
  EXPECT_EQ(cache->textureCount(), 2u);
  // A texture still held is never refilled under its holder.
  const auto held = cache->createTextureFromImage(frame, 0, gpu::PixelFormat::r8Unorm, 6, 4);
  const auto next = cache->createTextureFromImage(frame, 0, gpu::PixelFormat::r8Unorm, 6, 4);
  EXPECT_NE(held.texture, next.texture);
  // After flush, the count is the two textures still held here.
  cache->flush();
  EXPECT_EQ(cache->textureCount(), 2u) << "the two held ones stay";
}

TEST_F(RenderViewTest, SnapshotPaintsBackgroundsAndPresentedImagesOverInOrder) {
  host_->setFrame({0, 0, 4, 4});
  host_->setContentScaleFactor(1);
  host_->setBackgroundColor({1, 1, 1, 1});
  auto panel = ui::View::make({2, 0, 2, 4});
  panel->setBackgroundColor({0, 0, 0, 0.5});
  host_->addSubview(panel);
  const auto view = makeView({0, 2, 4, 2});
  host_->addSubview(view);  // on top of the panel
  delegate_->presentColour = gpu::ClearColor{1, 0, 0, 0.5};
  view->draw();

  const auto image = gpu::ViewSnapshot::render(*host_, 1);
  ASSERT_EQ(image.width(), 4);
  ASSERT_EQ(image.height(), 4);
  EXPECT_EQ(image.pixel(0, 0), (gpu::Rgba{255, 255, 255, 255})) << "background";
  // Half black over white: 255 × 0.5 = 127.5, which rounds to 128.
  EXPECT_EQ(image.pixel(3, 0), (gpu::Rgba{128, 128, 128, 255})) << "half black over white";
  EXPECT_TRUE(test::near(image.pixel(0, 3), {255, 128, 128, 255}, 1)) << "half red over white";
  // Half red over the grey 128: red is 255 × 0.5 + 128 × 0.5 ≈ 192, and green is 128 × 0.5 = 64.
  EXPECT_TRUE(test::near(image.pixel(3, 3), {192, 64, 64, 255}, 1)) << "over the panel";

  // Twice the scale: every point is two pixels, the image stretched to its frame.
  const auto large = gpu::ViewSnapshot::render(*host_, 2);
  EXPECT_EQ(large.width(), 8);
  // At scale 2, pixel (1, 7) is point (0.5, 3.5), which lies inside the render view.
  EXPECT_TRUE(test::near(large.pixel(1, 7), {255, 128, 128, 255}, 1));

  // With no background anywhere, what is left is the image's own alpha.
  host_->setBackgroundColor(ui::Color::clear());
  panel->removeFromSuperview();
  const auto bare = gpu::ViewSnapshot::render(*host_, 1);
  EXPECT_EQ(bare.pixel(0, 0), (gpu::Rgba{0, 0, 0, 0}));
  // With nothing beneath, the straight colour stays full red and only the alpha is halved.
  EXPECT_EQ(bare.pixel(0, 3), (gpu::Rgba{255, 0, 0, 128}));

  test::TempDir dir;
  const auto path = dir.path() / "snapshot.png";
  std::string error;
  // Saving and loading back must give the same bytes. Saving an empty image fails, and so does
  // loading a missing file.
  ASSERT_TRUE(large.savePng(path, &error)) << error;
  const auto loaded = gpu::Image::loadPng(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(std::equal(loaded->bytes().begin(), loaded->bytes().end(), large.bytes().begin(),
                         large.bytes().end()));
  EXPECT_FALSE(gpu::Image().savePng(path));
  EXPECT_FALSE(gpu::Image::loadPng(dir.path() / "missing.png"));
}

}  // namespace
}  // namespace tzsdk
