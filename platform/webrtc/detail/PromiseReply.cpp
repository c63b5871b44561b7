#include "platform/webrtc/detail/PromiseReply.h"

#include <string>

namespace tzsdk::webrtc::detail {
namespace {

struct Pending {
  RtcError::Kind errorKind;
  PromiseHandler handler;
};

void onChanged(GstPromise* promise, gpointer data) {
  const auto& pending = *static_cast<Pending*>(data);
  switch (gst_promise_wait(promise)) {
    case GST_PROMISE_RESULT_REPLIED: {
      const GstStructure* reply = gst_promise_get_reply(promise);
      if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        const GErrorPtr owned(error);
        pending.handler(unexpected(RtcError{
            pending.errorKind, owned ? owned->message : std::string("the request was refused")}));
        return;
      }
      pending.handler(reply);
      return;
    }
    case GST_PROMISE_RESULT_INTERRUPTED:
      pending.handler(unexpected(RtcError{RtcError::Kind::closed, "the request was interrupted"}));
      return;
    case GST_PROMISE_RESULT_EXPIRED:
      pending.handler(unexpected(RtcError{RtcError::Kind::closed, "the request expired"}));
      return;
    case GST_PROMISE_RESULT_PENDING:
      break;
  }
}

void deletePending(gpointer data) { delete static_cast<Pending*>(data); }

}  // namespace

GRef<GstPromise> promiseWith(RtcError::Kind errorKind, PromiseHandler handler) {
  return GRef<GstPromise>::adopt(gst_promise_new_with_change_func(
      &onChanged, new Pending{errorKind, std::move(handler)}, &deletePending));
}

}  // namespace tzsdk::webrtc::detail
