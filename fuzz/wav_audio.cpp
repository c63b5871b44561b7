// Parsing of a WAV file's bytes, and their conversion to the speech service's sound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.h"
#include "platform/audio/SpeechPcm.h"
#include "platform/audio/WavAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzsdk::audio;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto audio = WavAudio::parse(bytes);
  if (!audio) return 0;
  if (audio->channels <= 0 || audio->sampleRate <= 0) tzsdk::fuzz::fail("an impossible format parsed", "");
  if (audio->samples.data() < bytes.data() ||
      audio->samples.data() + audio->samples.size() > bytes.data() + bytes.size()) {
    tzsdk::fuzz::fail("the samples lie outside the file", "");
  }
  // Long files at low rates would make the conversion slow, not wrong: keep runs short.
  const auto expected =
      audio->frameCount() * SpeechPcm::kSampleRate / static_cast<std::size_t>(audio->sampleRate);
  if (audio->frameCount() > 1'000'000 || expected > 1'000'000) return 0;
  const auto pcm = SpeechPcm::fromWav(*audio);
  if (pcm.size() != 2 * expected) tzsdk::fuzz::fail("the converted length is off", "");
  return 0;
}
