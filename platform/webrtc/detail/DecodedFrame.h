#pragma once

#include <memory>

#include <gst/gst.h>

#include "platform/owt/VideoFrame.h"

namespace tzsdk::webrtc::detail {

// A decoded video sample as a frame for renderers, holding the decoder's buffer (mapped) for
// as long as the frame's pixel buffer lives. NV12 is shown in place; I420 (what avdec_h264
// gives) has its luma shown in place and its two chroma planes interleaved once into one.
// None for another format or a buffer that cannot be mapped. The timestamp is the buffer's
// presentation time in microseconds.
std::shared_ptr<const owt::VideoFrame> frameFromSample(GstSample* sample);

}  // namespace tzsdk::webrtc::detail
