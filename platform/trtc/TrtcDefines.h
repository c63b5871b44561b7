#pragma once

namespace tzsdk::trtc {

// The cloud's enumerations, with the raw values the cloud speaks.

// Which of a user's video streams a call means.
enum class TrtcVideoStreamType : int {
  big = 0,    // the main picture
  small = 1,  // the low-resolution copy
  sub = 2,    // screen sharing
};

// What a room is entered for; decides the cloud's tuning.
enum class TrtcAppScene : int {
  videoCall = 0,
  live = 1,
  audioCall = 2,
  voiceChatRoom = 3,
};

// The local user's role in a live room.
enum class TrtcRoleType : int {
  anchor = 20,    // may publish
  audience = 21,  // only receives
};

// How a remote picture fills its view.
enum class TrtcVideoFillMode : int {
  fill = 0,  // covers the view, cropping
  fit = 1,   // fits inside the view, bars where the ratios differ
};

// What the network control favours when bandwidth runs short.
enum class TrtcVideoQosPreference : int {
  smooth = 1,  // frame rate over sharpness
  clear = 2,   // sharpness over frame rate
};

// Pixel layouts a custom renderer can ask for.
enum class TrtcVideoPixelFormat : int {
  unknown = 0,
  i420 = 1,
  texture2D = 2,
  nv12 = 5,
  bgra32 = 6,
};

// How a custom renderer's frames carry their pixels.
enum class TrtcVideoBufferType : int {
  unknown = 0,
  pixelBuffer = 1,
  data = 2,
  texture = 3,
};

template <typename Enum>
constexpr int rawValue(Enum value) {
  return static_cast<int>(value);
}

}  // namespace tzsdk::trtc
