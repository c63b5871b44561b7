// The settings a peer connection takes from the environment.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/webrtc/PeerConnectionConfiguration.h"

namespace tzsdk {
namespace {

using webrtc::AudioOutput;
using webrtc::PeerConnectionConfiguration;

// Sets one variable for a scope and restores it.
class EnvironmentScope {
 public:
  EnvironmentScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentScope() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(PeerConnectionConfiguration, AudioOutputIsAutomaticUnlessTurnedOff) {
  const struct {
    const char* value;
    AudioOutput output;
  } cases[] = {{nullptr, AudioOutput::automatic},
               {"auto", AudioOutput::automatic},
               {"none", AudioOutput::none},
               {"", AudioOutput::automatic},
               {"speakers", AudioOutput::automatic}};
  for (const auto& c : cases) {
    const EnvironmentScope scope("TZSDK_AUDIO_OUTPUT", c.value);
    EXPECT_EQ(PeerConnectionConfiguration::audioOutputSetting(), c.output)
        << (c.value ? c.value : "unset");
    EXPECT_EQ(PeerConnectionConfiguration().audioOutput, c.output);
  }
}

TEST(PeerConnectionConfiguration, JitterBufferLatencyDefaultsToFiftyMilliseconds) {
  using std::chrono::milliseconds;
  const struct {
    const char* value;
    milliseconds latency;
  } cases[] = {{nullptr, milliseconds(50)},  {"120", milliseconds(120)}, {"0", milliseconds(0)},
               {"5000", milliseconds(5000)}, {"5001", milliseconds(50)}, {"-1", milliseconds(50)},
               {"fast", milliseconds(50)},   {"80ms", milliseconds(50)}};
  for (const auto& c : cases) {
    const EnvironmentScope scope("TZSDK_JITTER_BUFFER_MS", c.value);
    EXPECT_EQ(PeerConnectionConfiguration().jitterBufferLatency, c.latency)
        << (c.value ? c.value : "unset");
  }
}

}  // namespace
}  // namespace tzsdk
