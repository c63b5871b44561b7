#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/owt/simulated/SimulatedVideoSource.h"
#include "platform/owt/simulated/SimulatedVideoTrack.h"
#include "platform/webrtc/PeerConnection.h"
#include "tools/mock-service/ConferenceServer.h"

namespace tzsdk::mock {

// The stand-in's media: every subscription is answered by a peer connection in the sending
// role that sends the simulated virtual human (H.264, its alpha mask in the lower half of
// each frame) and a tone as Opus, on loopback. The figure's mouth moves while it talks.
// Frames follow the system clock whatever clock the service runs on: they are real media.
// Safe from any thread.
class FigureMedia : public std::enable_shared_from_this<FigureMedia> {
 public:
  struct Options {
    int width = 360;  // the picture; frames are twice as tall
    int height = 640;
    double frameRate = 25;
  };

  static std::shared_ptr<FigureMedia> make(Options options);
  // Closes the connections still sending.
  ~FigureMedia();
  FigureMedia(const FigureMedia&) = delete;
  FigureMedia& operator=(const FigureMedia&) = delete;

  // What the conference side calls; the hooks hold this object, so it outlives the service.
  ConferenceMedia hooks();

  void setTalking(bool talking) { source_->setTalking(talking); }
  bool talking() const { return source_->talking(); }
  const Options& options() const { return options_; }
  // Connections made for subscriptions and not released yet.
  std::size_t sendingCount() const;
  // Offers answered so far, and offers that could not be.
  std::size_t answeredCount() const { return answered_; }
  std::size_t failedCount() const { return failed_; }

 private:
  explicit FigureMedia(Options options);
  void answer(AnswerRequest request, ConferenceMedia::Done done);
  void release(const std::string& subscriptionId);

  struct Sending {
    std::shared_ptr<webrtc::PeerConnection> connection;
    std::shared_ptr<owt::SimulatedVideoTrack> track;
  };
  void stop(Sending sending);

  const Options options_;
  const std::shared_ptr<owt::SimulatedVideoSource> source_;
  mutable std::mutex mutex_;
  std::map<std::string, Sending> sending_;  // by subscription id
  std::atomic<std::size_t> answered_{0};
  std::atomic<std::size_t> failed_{0};
};

}  // namespace tzsdk::mock
