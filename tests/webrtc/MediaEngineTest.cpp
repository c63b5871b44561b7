// The process's media engine: what its start prepares, so that a connection made afterwards
// loads nothing (a library loaded on one of GStreamer's threads while the process exits would
// run its constructors again), and what it tells about the machine.
#include <link.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "WebRtcTestSupport.h"
#include "platform/webrtc/MediaEngine.h"
#include "rtc/RtcTestSupport.h"

namespace tzsdk {
namespace {

using webrtc::MediaEngine;

// Every shared object mapped into the process.
std::set<std::string> loadedObjects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name) {
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        }
        return 0;
      },
      &names);
  return names;
}

TEST(MediaEngine, OnceStartedAWholeExchangeLoadsNoFurtherLibrary) {
  MediaEngine::start();
  ASSERT_TRUE(test::waitFor([] { return MediaEngine::isReady(); }));
  const auto status = MediaEngine::status();
  EXPECT_FALSE(status.failure);
  EXPECT_TRUE(status.missingElements.empty());
  const auto before = loadedObjects();

  {
    // Both roles, with the sound output the engine chose for received audio.
    auto receiving = test::testConfiguration();
    receiving.audioOutput = webrtc::AudioOutput::automatic;
    const auto receiver = test::makePeer(std::make_shared<test::RecordingObserver>(), receiving);
    const auto sender = test::makePeer(std::make_shared<test::RecordingObserver>());
    ASSERT_TRUE(receiver && sender);
    const auto renderer = std::make_shared<test::RecordingRenderer>(nullptr, true);
    receiver->remoteVideoTrack()->addRenderer(renderer);
    test::FigureCamera camera(64, 64);
    ASSERT_TRUE(test::negotiate(*receiver, *sender, {camera.track, true}));
    ASSERT_TRUE(test::waitFor([&] { return renderer->frames() >= 3; }));
    ASSERT_TRUE(test::waitFor([&] { return receiver->counters().audioBuffersDecoded >= 5; }));
    sender->close();
    receiver->close();
  }
  ASSERT_TRUE(test::waitFor([] { return webrtc::PeerConnection::liveMediaObjects() == 0; }));

  std::set<std::string> loadedLater;
  const auto after = loadedObjects();
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::inserter(loadedLater, loadedLater.end()));
  EXPECT_TRUE(loadedLater.empty()) << ::testing::PrintToString(loadedLater);
}

// What the process writes on its standard error for a while.
class StandardErrorCapture {
 public:
  StandardErrorCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StandardErrorCapture() { release(); }
  std::string text() {
    release();
    std::string all;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) all.append(buffer, n);
    return all;
  }

 private:
  void release() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// The sound libraries that print when they find no device (ALSA, OpenAL) are never asked
// where there is none: the engine asks the sound server, then the kernel's list of cards.
TEST(MediaEngine, TheSoundOutputIsChosenWithoutTheSoundLibrariesChatterAndAMissingOneIsOneWarning) {
  StandardErrorCapture standardError;
  MediaEngine::start();
  ASSERT_TRUE(test::waitFor([] { return MediaEngine::isReady(); }));
  const auto output = MediaEngine::status().soundOutput;
  const auto events = std::make_shared<test::RecordingObserver>();
  {
    auto receiving = test::testConfiguration();
    receiving.audioOutput = webrtc::AudioOutput::automatic;
    const auto receiver = test::makePeer(events, receiving);
    const auto sender = test::makePeer(std::make_shared<test::RecordingObserver>());
    ASSERT_TRUE(receiver && sender);
    test::FigureCamera camera(64, 64);
    ASSERT_TRUE(test::negotiate(*receiver, *sender, {camera.track, true}));
    ASSERT_TRUE(test::waitFor([&] { return receiver->counters().audioBuffersDecoded >= 5; }));
    EXPECT_EQ(receiver->counters().audioDiscarded, output.empty());
    sender->close();
    receiver->close();
  }
  const auto printed = standardError.text();
  EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("AL lib"), std::string::npos) << printed;
  if (output.empty()) {
    const auto warnings = events->warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.front().kind, webrtc::RtcError::Kind::audioOutputUnavailable);
  }
}

}  // namespace
}  // namespace tzsdk
