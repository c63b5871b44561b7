#include <dirent.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade/RoadFixture.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using S = OrvTzSdkState;
using nlohmann::json;

std::size_t threadCount() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

class SessionRoad : public RoadFixture {
 protected:
  // The chat frames of the first connection the client sent, as JSON (heartbeats left out).
  std::vector<json> sentMessages() const {
    std::vector<json> out;
    for (const auto& frame : service_->chatFrames()) {
      if (frame.kind != mock::ChatFrame::Kind::text) continue;
      auto message = frame.json();
      if (message && (*message)["type"] != "heartbeat") out.push_back(*message);
    }
    return out;
  }
  bool waitForSent(std::size_t n) { return waitFor([&] { return sentMessages().size() >= n; }); }
};

TEST_F(SessionRoad, FromStartToTheFigureOnScreenAndBackToNone) {
  showFigure();
  EXPECT_EQ(delegate_->events(), (Texts{"state 1", "state 2", "state 3", "play", "state 4"}));
  EXPECT_EQ(sdk_->humanState(), OrvHumanState::idle);

  // What went over the wire to get here.
  const auto lists = service_->requests(mock::MockService::kResourceListPath);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].method, "GET");
  EXPECT_EQ(lists[0].target, std::string(mock::MockService::kResourceListPath));
  const auto sessions = service_->requests(mock::MockService::kSessionCreatePath);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].jsonBody(),
            (json{{"resourceId", "mock-resource-1"}, {"virtualHumanId", "mock-company"}}));
  const auto handshakes = service_->chatHandshakes();
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(handshakes[0].query, "sessionId=mock-session-1&scope=public");
  EXPECT_EQ(handshakes[0].header("Sec-WebSocket-Protocol"), service_->signature());
  const std::string faqSessionId = OrvTzSdkInternals::qvSessionId(*sdk_);
  ASSERT_FALSE(service_->chatFrames().empty());
  EXPECT_EQ(service_->chatFrames()[0].payload,
            "{\n  \"id\" : \"" + faqSessionId + "\",\n  \"type\" : \"rtc_open\",\n  \"text\" : \"project-1\"\n}");
  EXPECT_EQ(conference_->joinTokens(), Texts{"mock-conference-token"});

  // The figure, upright, over a transparent background.
  drawOneFrame();
  const gpu::Image picture = viewPicture(*host_, false);
  ASSERT_EQ(picture.width(), 180);
  ASSERT_EQ(picture.height(), 320);
  EXPECT_EQ(picture.pixel(2, 2).alpha, 0) << "around the figure the host shows through";
  EXPECT_EQ(picture.pixel(90, 300).alpha, 255) << "the figure's body";

  // Talk: the server starts and ends the utterance.
  delegate_->clear();
  std::optional<std::string> talkId;
  sdk_->talk("你好/世界", [&](const auto& id) { talkId = id; });
  ASSERT_TRUE(talkId);
  ASSERT_TRUE(waitForState(S::talking));
  clock_.fastForward(2s);
  ASSERT_TRUE(waitForState(S::rtcShowing));
  const std::string record = "{\n  \"id\" : \"" + *talkId +
                             "\",\n  \"content\" : \"你好\\/世界\",\n  \"type\" : \"%\"\n}";
  auto withType = [&](const std::string& type) {
    std::string r = record;
    r.replace(r.find('%'), 1, type);
    return r;
  };
  EXPECT_EQ(delegate_->events(), (Texts{"state 5", "talkStart " + withType("first_frame"),
                                        "state 4", "talkEnd " + withType("last_frame")}));
  EXPECT_EQ(sdk_->humanState(), OrvHumanState::idle);

  // Interrupt a second utterance.
  sdk_->talk("第二句", nullptr);
  ASSERT_TRUE(waitForState(S::talking));
  sdk_->breakTalking();
  ASSERT_TRUE(waitForState(S::rtcShowing));
  const auto sent = sentMessages();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[3]["type"], "break");
  EXPECT_EQ(sent[3]["text"], "打断");

  // A spoken question is answered through the FAQ endpoint and spoken.
  delegate_->clear();
  sdk_->openAsr(nullptr);
  recognizer_->say("你是谁", 0ms);
  ASSERT_TRUE(waitForState(S::talking));
  const auto asks = service_->requests(mock::MockService::kFaqAskPath);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].queryItems().at("projectId"), "project-1");
  EXPECT_EQ(asks[0].jsonBody(), (json{{"requireEmotion", false},
                                      {"mode", 0},
                                      {"sessionId", faqSessionId},
                                      {"text", "你是谁"}}));
  const auto answer = sentMessages().back();
  EXPECT_EQ(answer["type"], "answer");
  EXPECT_EQ(answer["id"], faqSessionId);
  EXPECT_EQ(answer["text"], "您好，我是模拟服务的回答。");
  clock_.fastForward(2s);
  ASSERT_TRUE(waitForState(S::rtcShowing));

  // End: the media, then the channel; the stop notice comes from the conference.
  const auto figure = renderView();
  ASSERT_NE(figure, nullptr);
  delegate_->clear();
  const auto framesBefore = service_->chatFrames().size();
  sdk_->endRTC();
  EXPECT_EQ(delegate_->states(), (Texts{"2", "1"}));
  EXPECT_TRUE(host_->subviews().empty()) << "the figure's view leaves the host view";
  ASSERT_TRUE(waitFor([&] { return delegate_->has("stop"); }));
  ASSERT_TRUE(waitFor([&] { return service_->openChatConnections() == 0; }));
  const auto frames = service_->chatFrames();
  ASSERT_GE(frames.size(), framesBefore + 2);
  EXPECT_EQ(frames[framesBefore].json().value()["type"], "stop");
  EXPECT_EQ(frames.back().kind, mock::ChatFrame::Kind::close);
  EXPECT_EQ(frames.back().closeCode, 1000);

  sdk_->destory();
  EXPECT_EQ(delegate_->states().back(), "0");
  // The conference's leave ends on its event queue, which then hands the figure's view to the
  // main queue to be taken out of its container; its draw timer stops there.
  ASSERT_TRUE(waitFor([&] {
    return conference_->activeSubscriptionCount() == 0 && figure->superview() == nullptr;
  }));
  clock_.queue().runPending();
  EXPECT_EQ(clock_.queue().scheduledTimerCount(), 0u) << "no heartbeat, poll or draw timer left";
}

TEST_F(SessionRoad, ASecondSessionLeavesNoMoreThreadsThanTheFirst) {
  const auto oneRoad = [&] {
    showFigure();
    drawOneFrame();
    const auto figure = renderView();
    ASSERT_NE(figure, nullptr);
    sdk_->destory();
    ASSERT_TRUE(waitFor([&] {
      return service_->openChatConnections() == 0 &&
             conference_->activeSubscriptionCount() == 0 && figure->superview() == nullptr;
    }));
  };
  oneRoad();
  const std::size_t afterFirst = threadCount();
  for (int i = 0; i < 2; ++i) oneRoad();
  // Threads of clients that have gone finish on their own; give them a moment to be joined.
  EXPECT_TRUE(waitFor([&] { return threadCount() <= afterFirst; }, 30s))
      << threadCount() << " threads, " << afterFirst << " after the first session";
  EXPECT_EQ(clock_.queue().scheduledTimerCount(), 0u);
}

}  // namespace
}  // namespace tzsdk::test
