// The room back end with the real frame renderer: the anchor's frames, from the simulated
// cloud's frame thread, reach the preview view and show the figure with its alpha.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/RenderView.h"
#include "platform/gpu/ViewSnapshot.h"
#include "render/RenderTestSupport.h"
#include "src/rtc/OrvTencentRtc.h"
#include "support/LogCapture.h"
#include "trtc/TrtcTestSupport.h"

namespace tzsdk {
namespace {

using test::near;
using test::rgbFromYuv;
using test::Strings;
using trtc::SimulatedRemoteVideo;

constexpr int kWidth = 90;  // the picture, and the host in points
constexpr int kHeight = 160;

test::Yuv yuv(trtc::Nv12Colour colour) { return {colour.y, colour.cb, colour.cr}; }

class TencentRtcRender : public test::SimulatedCloudFixture {
 protected:
  void SetUp() override {
    device_ = test::requireDevice();
    ASSERT_TRUE(device_);
    rtc_->setDelegate(owner_);
  }

  // Joins the room with the anchor publishing `video`, and waits until the renderer exists.
  void showAnchor(const SimulatedRemoteVideo& video) {
    cloud_->addRemoteUser("human", video);
    cloud_->setUserVideoAvailable("human", true);
    OrvEstablishData data;
    data.virtualHumanId = "human";
    data.alpha = video.alphaMask;
    data.width = video.width;
    data.height = video.height;
    rtc_->joinChannel(data);
    deliverCallbacks();
    ASSERT_TRUE(rtc_->customRender());
  }

  // One frame from the cloud's thread, then one draw call of the view.
  void frameAndDraw() {
    cloud_->pushFrame("human");
    cloud_->waitForFrameThread();
    clock_.fastForward(test::kFrameInterval);
  }

  // Picture points well inside the figure or the background: none near an edge, where
  // filtering blends the two.
  static std::vector<std::pair<int, int>> probes(const SimulatedRemoteVideo& video, bool figure) {
    std::vector<std::pair<int, int>> found;
    for (int y = 3; y < video.height - 3; y += 7) {
      for (int x = 3; x < video.width - 3; x += 7) {
        bool uniform = true;
        for (int dy = -3; dy <= 3 && uniform; ++dy) {
          for (int dx = -3; dx <= 3 && uniform; ++dx) {
            uniform = video.isFigure(x + dx, y + dy) == figure;
          }
        }
        if (uniform) found.emplace_back(x, y);
      }
    }
    return found;
  }

  test::LogCapture log_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<ui::View> host_ = ui::View::make({0, 0, kWidth, kHeight});
  std::shared_ptr<test::HostingRtcDelegate> owner_ =
      std::make_shared<test::HostingRtcDelegate>(host_);
  std::shared_ptr<OrvTencentRtc> rtc_ = std::make_shared<OrvTencentRtc>();
};

TEST_F(TencentRtcRender, TheAnchorsMaskedFramesShowTheFigureAndNothingAroundIt) {
  const SimulatedRemoteVideo video{.width = kWidth, .height = kHeight, .alphaMask = true};
  showAnchor(video);
  EXPECT_EQ(owner_->names(), (Strings{"rtcJoinChannel(true)", "rtc"}));
  frameAndDraw();
  EXPECT_EQ(owner_->names(), (Strings{"rtcJoinChannel(true)", "rtc", "rtcRemoteShow(human)"}));
  EXPECT_TRUE(owner_->allOnMainThread());

  const auto view = rtc_->customRender()->renderView();
  ASSERT_EQ(view->superview(), rtc_->mTxcvvAnchorPreviewView());
  ASSERT_EQ(rtc_->mTxcvvAnchorPreviewView()->superview(), host_);
  EXPECT_EQ(view->presentedFrameCount(), 1u);
  const auto image = view->presentedImage();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), kWidth);
  ASSERT_EQ(image->height(), kHeight);

  const auto figure = probes(video, true);
  const auto background = probes(video, false);
  ASSERT_GT(figure.size(), 20u);
  ASSERT_GT(background.size(), 20u);
  for (const auto& [x, y] : figure) {
    EXPECT_TRUE(near(image->pixel(x, y), rgbFromYuv(yuv(video.figure)))) << x << "," << y;
  }
  for (const auto& [x, y] : background) {
    EXPECT_LE(image->pixel(x, y).alpha, 3) << x << "," << y;
  }

  // What the application's window shows: the figure over the host's own white.
  host_->setBackgroundColor(ui::Color::white());
  const gpu::Image shown = gpu::ViewSnapshot::render(*host_, 1);
  for (const auto& [x, y] : figure) {
    EXPECT_TRUE(near(shown.pixel(x, y), rgbFromYuv(yuv(video.figure)))) << x << "," << y;
  }
  for (const auto& [x, y] : background) {
    EXPECT_TRUE(near(shown.pixel(x, y), {255, 255, 255, 255})) << x << "," << y;
  }

  // Leaving takes the picture out of the preview view.
  rtc_->exitChannel();
  const gpu::Image left = gpu::ViewSnapshot::render(*host_, 1);
  for (const auto& [x, y] : figure) {
    EXPECT_TRUE(near(left.pixel(x, y), {255, 255, 255, 255})) << x << "," << y;
  }
  EXPECT_FALSE(cloud_->isReceiving("human"));
}

TEST_F(TencentRtcRender, WithoutTheMaskTheWholePictureIsOpaque) {
  const SimulatedRemoteVideo video{.width = kWidth, .height = kHeight, .alphaMask = false};
  showAnchor(video);
  frameAndDraw();
  const auto image = rtc_->customRender()->renderView()->presentedImage();
  ASSERT_TRUE(image);
  for (const auto& [x, y] : probes(video, true)) {
    EXPECT_TRUE(near(image->pixel(x, y), rgbFromYuv(yuv(video.figure)))) << x << "," << y;
  }
  for (const auto& [x, y] : probes(video, false)) {
    EXPECT_TRUE(near(image->pixel(x, y), rgbFromYuv(yuv(video.background)))) << x << "," << y;
  }
}

TEST_F(TencentRtcRender, AfterTheVideoComesBackOnlyTheNewRendererShows) {
  const SimulatedRemoteVideo video{.width = kWidth, .height = kHeight, .alphaMask = true};
  showAnchor(video);
  frameAndDraw();
  const auto firstView = rtc_->customRender()->renderView();
  cloud_->setUserVideoAvailable("human", false);
  cloud_->setUserVideoAvailable("human", true);
  deliverCallbacks();
  ASSERT_NE(rtc_->customRender()->renderView(), firstView);
  frameAndDraw();
  deliverCallbacks();
  EXPECT_EQ(owner_->names(), (Strings{"rtcJoinChannel(true)", "rtc", "rtcRemoteShow(human)",
                                      "rtcRemoveRemoteView", "rtc", "rtcRemoteShow(human)"}));
  EXPECT_EQ(rtc_->customRender()->renderView()->presentedFrameCount(), 1u);
  EXPECT_EQ(firstView->presentedFrameCount(), 1u) << "the old view draws no more";
  // Around the figure the host shows through, not the old view's last frame.
  const gpu::Image shown = gpu::ViewSnapshot::render(*host_, 1);
  for (const auto& [x, y] : probes(video, false)) {
    EXPECT_LE(shown.pixel(x, y).alpha, 3) << x << "," << y;
  }
}

TEST_F(TencentRtcRender, FramesAtARateKeepTheViewFed) {
  const SimulatedRemoteVideo video{.width = kWidth, .height = kHeight, .alphaMask = true};
  showAnchor(video);
  cloud_->setFrameRate(100);
  const auto view = rtc_->customRender()->renderView();
  ASSERT_TRUE(clock_.queue().runUntil([&] { return cloud_->deliveredFrameCount("human") >= 5; }));
  cloud_->setFrameRate(0);
  cloud_->waitForFrameThread();
  clock_.fastForward(test::kFrameInterval * 5);
  EXPECT_GE(view->presentedFrameCount(), 1u);
  EXPECT_EQ(rtc_->customRender()->waitingFrameCount(), 0u);
  deliverCallbacks();
  EXPECT_EQ(owner_->names().back(), "rtcRemoteShow(human)");
}

}  // namespace
}  // namespace tzsdk
