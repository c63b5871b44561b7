/*
 * Checks that ViewSnapshot, viewPicture and ViewPictureReader give the same bytes as
 * ReferencePainter, a slow per-pixel composition, across scales, offsets, host colours, panels and
 * stacked render views. It also checks that a reader composes again only after something shown has
 * changed, and that a host showing nothing gives an empty picture. Streams come from OrvOwtRender
 * through the fixture. ColourPresenter gives render views a flat colour with alpha, and
 * gradientFrame supplies every kind of mask sample.
 */
#include <gtest/gtest.h>
#include <tzsdk/ViewPicture.h>
#include <tzsdk/ViewPictureReader.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/gpu/RenderView.h"
#include "platform/gpu/ViewSnapshot.h"
#include "render/RendererFixture.h"

namespace tzsdk {
namespace {

using test::Yuv;

// The plain composition the fast one must match byte for byte: every pixel of every view
// through straight-alpha "over" in floating point, every source sample looked up anew.
class ReferencePainter {
 public:
  static gpu::Image render(const ui::View& root, double scale) {
    const double w = root.bounds().width * scale;
    const double h = root.bounds().height * scale;
    // The picture size is the root's bounds times the scale, rounded. The root is painted at (0,
    // 0), whatever its frame's x and y.
    gpu::Image image(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
    ReferencePainter(image, scale).paint(root, 0, 0);
    return image;
  }

 private:
  ReferencePainter(gpu::Image& image, double scale) : image_(image), scale_(scale) {}

  // Straight-alpha "over": outA = a + da·(1 − a), and each channel is the alpha-weighted sum
  // divided by outA. For half red over opaque white, outA is 1, red is 255 and green is 0.5 × 255,
  // which rounds to 128. Returning on a ≤ 0 also avoids dividing by zero when the destination is
  // transparent.
  static void over(gpu::Image& image, int x, int y, double r, double g, double b, double a) {
    if (a <= 0) return;
    const gpu::Rgba d = image.pixel(x, y);
    const double da = d.alpha / 255.0;
    const double outA = a + da * (1.0 - a);
    const auto mix = [&](double src, std::uint8_t dc) {
      const double value = (src * a + (dc / 255.0) * da * (1.0 - a)) / outA;
      return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
    };
    image.setPixel(x, y,
                   {mix(r, d.red), mix(g, d.green), mix(b, d.blue),
                    static_cast<std::uint8_t>(std::lround(std::clamp(outA, 0.0, 1.0) * 255.0))});
  }

  void paint(const ui::View& view, double originX, double originY) {
    const double left = originX * scale_;
    const double top = originY * scale_;
    const double width = view.frame().width * scale_;
    const double height = view.frame().height * scale_;
    // Edges are rounded and then clamped to the image, so any part of a view outside it is cut
    // off.
    const auto edge = [](double v, int limit) {
      return static_cast<int>(std::clamp(std::round(v), 0.0, static_cast<double>(limit)));
    };
    const int x0 = edge(left, image_.width());
    const int x1 = edge(left + width, image_.width());
    const int y0 = edge(top, image_.height());
    const int y1 = edge(top + height, image_.height());
    const auto* renderView = dynamic_cast<const gpu::RenderView*>(&view);
    const auto presented = renderView ? renderView->presentedImage() : nullptr;
    const ui::Color c = view.backgroundColor();
    // Each view paints its background first, then its presented image, then its children in
    // subview order, so later subviews end up on top.
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) over(image_, x, y, c.red, c.green, c.blue, c.alpha);
    }
    if (presented && !presented->empty()) {
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          // Nearest sample: the pixel centre is mapped in proportion into the presented image.
          // With a view 64 pixels wide and an image 32 wide, pixel 5 maps to 5.5 / 64 × 32 = 2.75,
          // which gives sample 2. The clamp keeps the edge pixels in range.
          const int sx = std::clamp(static_cast<int>((x + 0.5 - left) / width * presented->width()),
                                    0, presented->width() - 1);
          const int sy =
              std::clamp(static_cast<int>((y + 0.5 - top) / height * presented->height()), 0,
                         presented->height() - 1);
          const gpu::Rgba s = presented->pixel(sx, sy);
          over(image_, x, y, s.red / 255.0, s.green / 255.0, s.blue / 255.0, s.alpha / 255.0);
        }
      }
    }
    for (const auto& child : view.subviews()) {
      // Origins add up in points down the tree, and scale is applied only when painting.
      paint(*child, originX + child->frame().x, originY + child->frame().y);
    }
  }

  gpu::Image& image_;
  double scale_;
};

bool sameBytes(const gpu::Image& a, const gpu::Image& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end());
}

// Presents one colour, alpha included, at each draw call.
class ColourPresenter : public gpu::RenderViewDelegate {
 public:
  explicit ColourPresenter(gpu::ClearColor colour) : colour_(colour) {}
  void draw(gpu::RenderView& view) override {
    const auto pass = view.currentRenderPassDescriptor();
    if (!pass) return;
    pass->colorAttachments[0].clearColor = colour_;
    auto commands = view.device()->newCommandQueue()->commandBuffer();
    commands->renderCommandEncoder(*pass)->endEncoding();
    commands->present(view.currentDrawable());
    commands->commit();
  }
  void drawableSizeWillChange(gpu::RenderView&, ui::Size) override {}

 private:
  gpu::ClearColor colour_;
};

// A 64 × 64 picture with its mask: luma across, opacity from transparent (top) to opaque
// (bottom) in steps, so every kind of sample is there: transparent, opaque and in between.
std::shared_ptr<const owt::VideoFrame> gradientFrame(int shift) {
  // Mask rows go from maskLuma(0) at the top to maskLuma(1) at the bottom. Picture luma wraps
  // through 16..235, and shift moves it: at x = 0, shift 0 gives 16 and shift 40 gives 56, so
  // shifted frames differ.
  constexpr int kSide = 64;
  return test::owtFrame(test::paintFrame(kSide, 2 * kSide, [shift](int x, int y) {
    if (y >= kSide) return Yuv{test::maskLuma((y - kSide) / (kSide - 1.0)), 128, 128};
    return Yuv{static_cast<std::uint8_t>(16 + (x * 3 + shift) % 220),
               static_cast<std::uint8_t>(64 + y), static_cast<std::uint8_t>(200 - y)};
  }));
}

class ViewPicture : public test::RendererFixture {
 protected:
  // The figure's stream in a host of `host` points at `scale`, one frame shown.
  std::shared_ptr<OrvOwtRender> showStream(ui::Size host, double scale) {
    auto render = owtRender(true, host, scale);
    // The reported size, 64 × 128, covers the picture plus its mask below.
    report(*render, {64, 128});
    render->renderFrame(gradientFrame(0));
    drawFrames();
    EXPECT_EQ(render->renderView()->presentedFrameCount(), 1u);
    return render;
  }

  // A render view with `colour` presented, added to `parent`.
  std::shared_ptr<gpu::RenderView> colourView(const std::shared_ptr<ui::View>& parent,
                                              ui::Rect frame, gpu::ClearColor colour) {
    auto view = gpu::RenderView::make(frame, device_);
    // presenters_ keeps each delegate alive, because the view's own reference does not.
    presenters_.push_back(std::make_shared<ColourPresenter>(colour));
    view->setDelegate(presenters_.back());
    parent->addSubview(view);
    // One present up front, so the view has an image to compose.
    view->draw();
    return view;
  }

  std::vector<std::shared_ptr<ColourPresenter>> presenters_;
};

TEST_F(ViewPicture, ComposesExactlyAsThePlainPerPixelComposition) {
  struct Case {
    const char* what;
    ui::Size host;
    double scale;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"the stream over a transparent host, one picture pixel a pixel", {32, 64}, 2, [] {}},
      {"stretched, over a half-transparent host colour",
       {90, 160},
       3,
       [this] {
         host_->setBackgroundColor({0.2, 0.6, 0.4, 0.3});
       }},
      {"shrunk, at a fractional scale and offset, over an opaque host colour",
       {47, 31},
       0.7,
       [this] {
         host_->setBackgroundColor({1, 0.25, 0, 1});
         container_->setFrame({3.3, -2.6, 47, 31});
       }},
      {"over a half-transparent render view and under an opaque and a clear panel",
       {40, 80},
       1.5,
       [this] {
         // This view lands above the container, so re-adding the container moves the stream back
         // to the top.
         colourView(host_, {0, 10, 40, 40}, {0.1, 0.3, 0.9, 0.35});
         host_->addSubview(container_);  // the stream back on top
         auto panel = ui::View::make({5, 50, 10, 10});
         panel->setBackgroundColor({0.9, 0.9, 0.1, 1});
         host_->addSubview(panel);
         auto glass = ui::View::make({20, 0, 30, 30});
         glass->setBackgroundColor({0.5, 0, 0.2, 0.6});
         host_->addSubview(glass);
       }},
      {"partly outside the host",
       {64, 64},
       1,
       [this] {
         container_->setFrame({-20, 30, 64, 64});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // showStream builds a new host and container, so each case starts from its own tree.
    showStream(c.host, c.scale);
    c.arrange();
    const double scale = host_->contentScaleFactor();
    const gpu::Image expected = ReferencePainter::render(*host_, scale);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(sameBytes(gpu::ViewSnapshot::render(*host_, scale), expected));
    EXPECT_TRUE(sameBytes(viewPicture(*host_, false), expected));
    ViewPictureReader reader;
    EXPECT_TRUE(reader.read(*host_));
    EXPECT_TRUE(sameBytes(reader.picture(), expected));
    ViewPictureReader overBoard(true);
    overBoard.read(*host_);
    // ReferencePainter has no form of the true flag, so this reader is matched against viewPicture
    // with the same flag.
    EXPECT_TRUE(sameBytes(overBoard.picture(), viewPicture(*host_, true)));
  }
}

TEST_F(ViewPicture, AReaderComposesAgainOnlyWhenSomethingShownChanged) {
  struct Case {
    const char* what;
    std::function<void(OrvOwtRender&)> change;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"nothing", [](OrvOwtRender&) {}, false},
      {"a draw call without a new frame", [this](OrvOwtRender&) { drawFrames(); }, false},
      {"a new frame",
       [this](OrvOwtRender& r) {
         r.renderFrame(gradientFrame(40));
         drawFrames();
       },
       true},
      {"the host's colour",
       [this](OrvOwtRender&) {
         host_->setBackgroundColor({0, 0, 1, 0.5});
       },
       true},
      {"the host's scale", [this](OrvOwtRender&) { host_->setContentScaleFactor(1); }, true},
      {"a moved view",
       [this](OrvOwtRender&) {
         container_->setFrame({4, 0, 32, 64});
       },
       true},
      {"a view added",
       [this](OrvOwtRender&) {
         host_->addSubview(ui::View::make({0, 0, 4, 4}));
       },
       true},
      {"the stream's view removed", [](OrvOwtRender& r) { r.renderView()->removeFromSuperview(); },
       true},
      {"the stream's view moved up into the host: the same walk, another place",
       [this](OrvOwtRender& r) { host_->addSubview(r.renderView()); }, true},
      {"the same frame reported again: another view, same frame and count",
       [this](OrvOwtRender& r) {
         // The report rebuilds the render view. The same frame and count on a new view still count
         // as a change.
         report(r, {64, 128});
         r.renderFrame(gradientFrame(0));
         drawFrames();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto render = showStream({32, 64}, 2);
    container_->setFrame({2, 3, 32, 64});
    ViewPictureReader reader;
    ASSERT_TRUE(reader.read(*host_)) << "the first read composes";
    // A second read with nothing changed composes nothing.
    EXPECT_FALSE(reader.read(*host_));
    c.change(*render);
    EXPECT_EQ(reader.read(*host_), c.changes);
    EXPECT_TRUE(sameBytes(reader.picture(), viewPicture(*host_, false)));
    EXPECT_FALSE(reader.read(*host_)) << "and then keeps it";
  }
}

TEST_F(ViewPicture, AHostThatShowsNothingGivesAnEmptyPicture) {
  struct Case {
    const char* what;
    ui::Rect frame;
    double scale;
  };
  const std::vector<Case> cases = {
      {"empty", {0, 0, 0, 0}, 1},
      {"not a number", {0, 0, std::numeric_limits<double>::quiet_NaN(), 10}, 1},
      {"scale zero", {0, 0, 10, 10}, 0},
      {"beyond any picture", {0, 0, 1e6, 10}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto host = ui::View::make(c.frame);
    host->setContentScaleFactor(c.scale);
    EXPECT_TRUE(viewPicture(*host, true).empty());
    EXPECT_FALSE(writeViewPicture(*host, "/nonexistent/never-written.png", true));
    ViewPictureReader reader;
    reader.read(*host);
    EXPECT_TRUE(reader.picture().empty());
  }
  // A reader that showed a picture shows nothing once its host does.
  const auto host = ui::View::make({0, 0, 8, 8});
  host->setBackgroundColor(ui::Color::white());
  ViewPictureReader reader;
  ASSERT_TRUE(reader.read(*host));
  EXPECT_EQ(reader.picture().width(), 8);
  // A zero width empties the picture. read() reports this as a change, because the reader's
  // picture went from 8 wide to empty.
  host->setFrame({0, 0, 0, 8});
  EXPECT_TRUE(reader.read(*host));
  EXPECT_TRUE(reader.picture().empty());
}

}  // namespace
}  // namespace tzsdk
