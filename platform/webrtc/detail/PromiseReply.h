#pragma once

#include <functional>

#include <gst/gst.h>

#include "platform/base/Expected.h"
#include "platform/webrtc/RtcError.h"
#include "platform/webrtc/detail/GRef.h"

namespace tzsdk::webrtc::detail {

// Called once with a promise's reply, on the thread that replied (one of webrtcbin's). The
// structure lives only during the call: copy what is needed into plain values there, and
// post only those.
using PromiseHandler = std::function<void(Expected<const GstStructure*, RtcError>)>;

// A promise that calls `handler` when it is replied to, interrupted or expires. An "error"
// field in the reply (webrtcbin's way of refusing) arrives as an RtcError of `errorKind`.
GRef<GstPromise> promiseWith(RtcError::Kind errorKind, PromiseHandler handler);

}  // namespace tzsdk::webrtc::detail
