#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace tzsdk::mock {

// The credentials the speech side checks every connection's signature with.
struct SpeechCredentials {
  std::string appId = "1300000001";
  std::string secretId = "AKIDTzSdkSpeechRecognitionSecretId00";
  std::string secretKey = "TzSdkSpeechRecognitionSecretKey0";
};

// A failure the speech side reports once a connection has received `afterBytes` of sound:
// {"code": code, "message": message}, then it closes the connection.
struct SpeechFailure {
  std::size_t afterBytes = 0;
  std::int64_t code = 5000;
  std::string message = "mock server error";
};

// How the speech side answers a connection whose signature holds.
struct SpeechScript {
  // Answer the connection ({"code":0,"message":"success","voice_id":…}) after this long on the
  // service's clock; no answer at all when absent.
  std::optional<dispatch::Duration> handshakeDelay = dispatch::Duration{};
  // Once this much sound has arrived (32000 bytes a second), `sentence` is recognised: sent as
  // slice 0 (its first character), slice 1 (its first half) and slice 2 (all of it).
  std::size_t sentenceAfterBytes = 16000;
  std::string sentence = "你能做什么？";
  std::optional<SpeechFailure> failure;
  // Once this much sound has arrived, the connection is closed (code 1000) without a final message.
  std::optional<std::size_t> closeAfterBytes;
  // What the end of the stream ({"type":"end"}) gets: the final message, then a close.
  enum class OnEnd { finalThenClose, closeWithoutFinal, nothing };
  OnEnd onEnd = OnEnd::finalThenClose;
};

// One binary frame of sound as the speech side received it.
struct SpeechFrame {
  std::size_t bytes = 0;
  dispatch::TimePoint receivedAt{};  // on the service's clock
  bool beforeHandshake = false;      // arrived before the connection was answered
};

// One speech connection: its upgrade request, what it sent and what it was answered.
struct SpeechSession {
  std::string target;                        // path and query as sent
  std::string host;                          // the Host field
  std::map<std::string, std::string> query;  // percent-decoded
  bool authenticated = false;                // the signature held
  std::vector<SpeechFrame> frames;
  std::vector<std::string> texts;    // text frames received, in order
  std::vector<std::string> answers;  // text frames sent, in order
  bool endReceived = false;          // {"type":"end"}
  bool open = false;

  std::size_t audioBytes() const;
  std::size_t framesBeforeHandshake() const;
  // How far the sound ever ran ahead of real time: the largest, over the frames after the
  // first, of (sound received before the frame) - (time since the first frame arrived).
  // A sender paced to real time keeps it near zero; one that bursts drives it up.
  dispatch::Duration maxLeadOverRealTime() const;
};

}  // namespace tzsdk::mock
