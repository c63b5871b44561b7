#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <tzsdk/ViewPicture.h>

#include "facade/FacadeFixture.h"
#include "support/PeerWait.h"
#include "platform/gpu/RenderView.h"
#include "platform/owt/simulated/SimulatedConference.h"
#include "platform/owt/simulated/SimulatedConferenceRegistry.h"
#include "platform/owt/simulated/SimulatedVideoSource.h"
#include "support/MockServiceScope.h"
#include "support/SimulatedConferenceScope.h"

namespace tzsdk::test {

// The whole road on this machine: the stand-in service over TLS on loopback (its delays on
// the main queue's manual clock) and a simulated conference registered under the token the
// service hands out, whose camera sends a frame when the test asks. (ConferenceRoadTest takes
// the same road through the stand-in's conference server over real WebRTC.)
class RoadFixture : public FacadeFixture {
 protected:
  static constexpr const char* kProject = "project-1";

  RoadFixture() {
    owt::SimulatedConferenceRegistry::add(service_->chatScript().channelDetail.token, conference_);
    conference_->addStream(owt::SimulatedStream::withVideo(
        service_->chatScript().channelDetail.owtStreamId, camera_));
    host_->setBackgroundColor(ui::Color::clear());
  }
  ~RoadFixture() override { owt::SimulatedConferenceRegistry::clear(); }

  OrvTzConfig roadConfig() const {
    OrvTzConfig c(true, service_->signature());
    c.host = service_->host();
    return c;
  }

  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPeerWait) {
    return clock_.queue().runUntil(done, timeout);
  }
  bool waitForState(OrvTzSdkState s) { return waitFor([&] { return state() == s; }); }

  // init, then startRTC until the stream is shown.
  void showFigure() {
    ASSERT_TRUE(sdk_->initSdk(roadConfig()));
    sdk_->startRTC(kProject, host_);
    ASSERT_TRUE(waitForState(OrvTzSdkState::rtcShowing)) << testing::PrintToString(delegate_->events());
  }

  // The figure's view in the topmost container.
  std::shared_ptr<gpu::RenderView> renderView() const {
    if (host_->subviews().empty()) return nullptr;
    const auto container = host_->subviews().back();
    if (container->subviews().empty()) return nullptr;
    return std::dynamic_pointer_cast<gpu::RenderView>(container->subviews().back());
  }

  // One camera frame through the media stack, then one draw of the view.
  void drawOneFrame() {
    const auto before = renderView() ? renderView()->presentedFrameCount() : 0;
    camera_->pushFrame();
    ASSERT_TRUE(waitFor([&] {
      clock_.fastForward(std::chrono::milliseconds(17));
      const auto view = renderView();
      return view && view->presentedFrameCount() > before;
    }));
  }

  std::size_t chatFrameCount() const { return service_->chatFrames().size(); }
  bool waitForChatFrames(std::size_t n) { return waitFor([&] { return chatFrameCount() >= n; }); }

  SimulatedConferenceScope simulated_;
  MockServiceScope service_{[this] {
    mock::MockService::Options options;
    options.clock = clock_.sharedClock();
    return options;
  }()};
  std::shared_ptr<owt::SimulatedVideoSource> camera_ =
      owt::SimulatedVideoSource::make({.width = 180, .height = 320, .frameRate = 0, .clock = nullptr});
  std::shared_ptr<owt::SimulatedConference> conference_ = owt::SimulatedConference::make();
  std::shared_ptr<ui::View> host_ = ui::View::make({0, 0, 180, 320});
};

}  // namespace tzsdk::test
