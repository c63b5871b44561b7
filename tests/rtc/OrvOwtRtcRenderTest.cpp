// The conference back end with the real stream renderer: frames of the simulated virtual human
// reach the container's render view and show the figure upright with its alpha.
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "RtcTestSupport.h"
#include "platform/gpu/RenderView.h"
#include "platform/gpu/ViewSnapshot.h"
#include "platform/owt/simulated/SimulatedConference.h"
#include "platform/owt/simulated/SimulatedConferenceRegistry.h"
#include "render/RenderTestSupport.h"
#include "support/SimulatedConferenceScope.h"
#include "src/render/OrvOwtRender.h"
#include "src/rtc/OrvOwtRtc.h"
#include "support/LogCapture.h"
#include "support/ManualClockScope.h"

namespace tzsdk {
namespace {

using owt::SimulatedConference;
using owt::SimulatedConferenceRegistry;
using owt::SimulatedStream;
using owt::SimulatedVideoSource;
using test::near;
using test::waitFor;

constexpr int kWidth = 180;   // picture, and the host in points
constexpr int kHeight = 320;

// Does with the container what the facade does: fits it to the host view and shows it.
class HostingDelegate final : public OrvRtcDelegate {
 public:
  explicit HostingDelegate(std::shared_ptr<ui::View> host) : host_(std::move(host)) {}

  void rtc(std::shared_ptr<ui::View> remoteView) override {
    if (!remoteView) return;
    remoteView->setFrame(host_->bounds());
    host_->addSubview(remoteView);
  }
  void rtcRemoteShow(const std::string&) override { shown_ = true; }
  void rtcRemoveRemoteView(std::shared_ptr<ui::View>) override { removed_ = true; }
  void rtcJoinChannel(bool) override {}
  void noSessionExit(std::int64_t) override {}

  bool shown() const { return shown_; }
  bool removed() const { return removed_; }

 private:
  const std::shared_ptr<ui::View> host_;
  std::atomic<bool> shown_{false};
  std::atomic<bool> removed_{false};
};

class OrvOwtRtcRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = test::requireDevice();
    ASSERT_TRUE(device_);
    owt::SimulatedVideoSourceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.frameRate = 0;  // one frame per pushFrame()
    source_ = SimulatedVideoSource::make(options);
    conference_->addStream(SimulatedStream::withVideo("human", source_));
    SimulatedConferenceRegistry::add("token", conference_);
    rtc_->setDelegate(delegate_);
  }

  void TearDown() override {
    const std::weak_ptr<OrvOwtRtc> backEnd = rtc_;
    rtc_.reset();
    EXPECT_TRUE(waitFor([&] { return backEnd.expired(); }));
    mainQueue_.queue().runPending();
    SimulatedConferenceRegistry::clear();
  }

  std::shared_ptr<OrvOwtRender> render() const {
    return std::dynamic_pointer_cast<OrvOwtRender>(rtc_->renderView());
  }

  // Sends one frame and lets the render view draw it.
  void showNextFrame() {
    const auto drawn = renderView() ? renderView()->presentedFrameCount() : 0;
    source_->pushFrame();
    ASSERT_TRUE(waitFor([&] {
      const auto r = render();
      return r && r->renderView() && r->waitingFrameCount() > 0;
    }));
    mainQueue_.fastForward(test::kFrameInterval);
    ASSERT_EQ(renderView()->presentedFrameCount(), drawn + 1);
  }

  std::shared_ptr<gpu::RenderView> renderView() const {
    const auto r = render();
    return r ? r->renderView() : nullptr;
  }

  test::ManualClockScope mainQueue_;
  test::SimulatedConferenceScope simulated_;
  test::LogCapture log_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<ui::View> host_ = ui::View::make({0, 0, kWidth, kHeight});
  std::shared_ptr<HostingDelegate> delegate_ = std::make_shared<HostingDelegate>(host_);
  std::shared_ptr<SimulatedVideoSource> source_;
  std::shared_ptr<SimulatedConference> conference_ = SimulatedConference::make();
  std::shared_ptr<OrvOwtRtc> rtc_ = std::make_shared<OrvOwtRtc>();
};

TEST_F(OrvOwtRtcRenderTest, TheVirtualHumanAppearsUprightWithItsAlphaAndGoesAtTheLeave) {
  rtc_->joinChannel("token", "human");
  ASSERT_TRUE(waitFor([&] { return delegate_->shown(); }));
  const auto container = rtc_->renderViewContainer();
  ASSERT_EQ(container->superview(), host_);
  ASSERT_NE(render(), nullptr) << "the back end draws with the stream renderer";
  EXPECT_TRUE(render()->hasMask());

  showNextFrame();
  ASSERT_EQ(container->subviews().size(), 1u);
  EXPECT_EQ(container->firstSubview(), renderView());
  EXPECT_EQ(renderView()->frame(), (ui::Rect{0, 0, kWidth, kHeight}))
      << "the picture's proportions fill the host exactly";
  const auto image = renderView()->presentedImage();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), kWidth);
  ASSERT_EQ(image->height(), kHeight);

  const gpu::Rgba transparent{0, 0, 0, 0};
  const auto alphaOf = [&](int x, int y) { return image->pixel(x, y).alpha; };
  // Face in the upper part (skin: red over blue), shirt in the lower part (blue), both opaque.
  const auto face = image->pixel(kWidth / 2, static_cast<int>(0.32 * kHeight));
  EXPECT_EQ(face.alpha, 255);
  EXPECT_GT(face.red, face.blue + 40);
  const auto shirt = image->pixel(kWidth / 2, static_cast<int>(0.9 * kHeight));
  EXPECT_EQ(shirt.alpha, 255);
  EXPECT_GT(shirt.blue, shirt.red + 80);
  // Hair above the face, darker than it.
  const auto hair = image->pixel(kWidth / 2, static_cast<int>(0.2 * kHeight));
  EXPECT_LT(hair.red + hair.green + hair.blue, face.red + face.green + face.blue - 200);
  // Background: fully transparent, above the head and beside it.
  EXPECT_EQ(alphaOf(2, 2), transparent.alpha);
  EXPECT_EQ(alphaOf(kWidth / 2, 5), 0);
  EXPECT_EQ(alphaOf(5, static_cast<int>(0.3 * kHeight)), 0);

  // What an application composites: the same figure over a transparent host.
  const auto snapshot = gpu::ViewSnapshot::render(*host_, 1);
  EXPECT_TRUE(near(snapshot.pixel(kWidth / 2, static_cast<int>(0.9 * kHeight)), shirt));
  EXPECT_EQ(snapshot.pixel(2, 2).alpha, 0);

  rtc_->exitChannel();
  ASSERT_TRUE(waitFor([&] { return delegate_->removed() && container->subviews().empty(); }));
  EXPECT_EQ(rtc_->renderView(), nullptr);
}

TEST_F(OrvOwtRtcRenderTest, TheMouthMovesWhileTheSourceTalks) {
  rtc_->joinChannel("token", "human");
  ASSERT_TRUE(waitFor([&] { return delegate_->shown(); }));
  // Just below the middle of the mouth: the lip line when closed, the open mouth when open.
  const int x = kWidth / 2;
  const int y = static_cast<int>(0.355 * kHeight) + 5;

  source_->setTalking(true);
  std::vector<gpu::Rgba> seen;
  for (int frame = 0; frame <= 4; ++frame) {  // the fifth frame has the mouth wide open
    showNextFrame();
    seen.push_back(renderView()->presentedImage()->pixel(x, y));
  }
  const auto closed = seen.front();
  const auto open = seen.back();
  EXPECT_GT(closed.green, open.green + 60) << "skin when closed, dark red when open";
  EXPECT_GT(open.red, open.blue + 40);
}

}  // namespace
}  // namespace tzsdk
