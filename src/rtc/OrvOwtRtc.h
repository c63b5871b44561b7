#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/owt/ConferenceClient.h"
#include "platform/owt/ConferenceClientConfiguration.h"
#include "platform/owt/VideoRenderer.h"
#include "platform/ui/View.h"
#include "src/rtc/OrvRtc.h"

namespace tzsdk {

// The conference back end: joins a conference with a token, subscribes to the one remote
// stream it was told about, draws that stream's video (with its alpha mask) into a container
// view it hands to the delegate, and leaves again.
//
// Threads: `joinChannel` and `exitChannel` are called on the main queue; join, subscribe and
// leave results arrive on the conference client's event queue. The fields below are shared
// between the two and guarded by one mutex, which is never held while calling out (delegate,
// client, tracks, renderer), so the delegate may call back in.
//
// What a join puts up belongs to that join: a newer stream shown in the same join replaces
// the earlier one (which stops drawing), a join made while the client is still leaving gets a
// client of its own, and a leave's result takes down only what its own join put up.
//
// Own it through std::shared_ptr (std::make_shared<OrvOwtRtc>()).
class OrvOwtRtc : public OrvRtc {
 public:
  using ClientFactory = std::function<std::shared_ptr<owt::ConferenceClient>(
      const owt::ConferenceClientConfiguration&)>;
  using RendererFactory = std::function<std::shared_ptr<owt::VideoRenderer>(
      std::shared_ptr<ui::View> container, bool hasMask)>;
  // What the back end makes its client and its renderer with; empty members take the defaults
  // (owt::ConferenceClientFactory, OrvOwtRender).
  struct Factories {
    ClientFactory makeClient;
    RendererFactory makeRenderer;
  };

  OrvOwtRtc();
  explicit OrvOwtRtc(Factories factories);
  ~OrvOwtRtc() override;

  using OrvRtc::joinChannel;
  // Returns at once; the outcome reaches the delegate as `rtc` and `rtcRemoteShow`.
  void joinChannel(const std::string& token, const std::string& owtStreamId) override;
  // Returns at once; a successful leave reaches the delegate as `rtcRemoveRemoteView`.
  void exitChannel() override;

  // The configuration every client is made with: continual gathering, the TURN entry of the
  // settings (none while TZSDK_TURN_URL is unset), max-bundle.
  static owt::ConferenceClientConfiguration clientConfiguration();

  // Snapshots of the fields, for the owner and for tests.
  std::shared_ptr<owt::ConferenceClient> owtClient() const;
  std::vector<std::string> remoteStreamIdList() const;
  std::map<std::string, std::shared_ptr<owt::RemoteStream>> remoteStreamMap() const;
  std::map<std::string, std::vector<owt::VideoCodec>> videoCodecMap() const;
  std::shared_ptr<owt::VideoRenderer> renderView() const;
  std::shared_ptr<ui::View> renderViewContainer() const;
  std::string owtStreamId() const;
  std::shared_ptr<owt::RemoteStream> remoteStream() const;
  std::shared_ptr<owt::ConferenceSubscription> subscription() const;

 private:
  void newClient(const std::string& token);
  void processRemoteStream(const std::shared_ptr<owt::RemoteStream>& stream);
  void extraParameterByRemoteStream(const owt::RemoteStream& stream);
  void subscribeForward(const std::shared_ptr<owt::RemoteStream>& stream);
  void onSubscribed(const std::shared_ptr<owt::ConferenceClient>& client,
                    const std::shared_ptr<owt::RemoteStream>& stream,
                    const std::shared_ptr<owt::ConferenceSubscription>& subscription);
  // Main queue: hands the container over, puts the renderer on the stream's tracks, and
  // reports the stream shown, unless a leave or a newer subscription came first.
  void announce(const std::shared_ptr<owt::RemoteStream>& stream,
                const std::shared_ptr<ui::View>& container,
                const std::shared_ptr<owt::VideoRenderer>& renderer,
                const std::shared_ptr<owt::ConferenceSubscription>& subscription);
  void onLeft(const std::shared_ptr<owt::ConferenceClient>& client);
  void onLeaveFailed(const std::shared_ptr<owt::ConferenceClient>& client);
  void leave(const std::shared_ptr<owt::ConferenceClient>& client);

  // What one subscription put up: the container, the renderer drawing into it, the stream
  // whose tracks feed the renderer, and the subscription itself.
  struct Media {
    std::shared_ptr<ui::View> container;
    std::shared_ptr<owt::VideoRenderer> renderer;
    std::shared_ptr<owt::RemoteStream> stream;
    std::shared_ptr<owt::ConferenceSubscription> subscription;
  };
  // A join whose client was asked to leave and was then replaced by a newer join: its leave
  // result concerns only what it put up.
  struct LeavingJoin {
    std::shared_ptr<owt::ConferenceClient> client;
    std::vector<Media> media;
    std::shared_ptr<ui::View> handedOver;  // the container its owner was given, if any
    bool leavePending = true;
  };
  // Stops the subscription and takes the renderer off the stream's tracks.
  static void stopDrawing(const Media& media);
  // Takes each renderer's view out of its container, on the main queue.
  static void removeRendererViews(std::vector<Media> media,
                                  std::shared_ptr<OrvRtcDelegate> owner);
  std::vector<Media> currentMediaLocked() const;
  const Factories factories_;

  mutable std::mutex mutex_;  // guards every field below
  std::shared_ptr<owt::ConferenceClient> owtClient_;
  std::vector<std::string> remoteStreamIdList_;
  std::map<std::string, std::shared_ptr<owt::RemoteStream>> remoteStreamMap_;
  std::map<std::string, std::vector<owt::VideoCodec>> videoCodecMap_;
  std::shared_ptr<owt::VideoRenderer> renderView_;
  std::shared_ptr<ui::View> renderViewContainer_;
  std::string owtStreamId_;
  std::shared_ptr<owt::RemoteStream> remoteStream_;
  std::shared_ptr<owt::ConferenceSubscription> subscription_;
  // The owner asked to leave since the last join: a hand-over still waiting on the main queue
  // must not show the stream to an owner that has already closed its media.
  bool leaveRequested_ = false;
  // A leave of owtClient_ is on its way: a join now needs a client of its own, or that leave
  // would end it.
  bool leavePending_ = false;
  // What the owner was last given in this join (its renderer is null before the first
  // hand-over). A leave reports only a view that was handed over.
  Media handedOver_;
  std::vector<LeavingJoin> leavingJoins_;
};

}  // namespace tzsdk
