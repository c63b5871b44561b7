/*
 * Turns a GstPromise's outcome into one call of a PromiseHandler. promiseWith stores the error
 * kind and the handler as the promise's user data, released by the destroy function when the
 * promise is freed. The change callback then hands the handler either the reply structure or an
 * RtcError built from the result.
 */
#include "platform/webrtc/detail/PromiseReply.h"

#include <string>

#include "platform/webrtc/detail/Handed.h"

namespace tzsdk::webrtc::detail {
namespace {

struct Pending {
  RtcError::Kind errorKind;
  PromiseHandler handler;
};

void deliver(GstPromise* promise, const Pending& pending);

void onChanged(GstPromise* promise, gpointer data) {
  deliver(promise, Handed<Pending>::copy(data));
}

void deliver(GstPromise* promise, const Pending& pending) {
  // The change function runs once the result has left the pending state, so the wait returns that
  // result at once; a result still pending calls nothing.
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
    case GST_PROMISE_RESULT_PENDING: break;
  }
}

}  // namespace

GRef<GstPromise> promiseWith(RtcError::Kind errorKind, PromiseHandler handler) {
  return GRef<GstPromise>::adopt(gst_promise_new_with_change_func(
      &onChanged, Handed<Pending>::make({errorKind, std::move(handler)}),
      &Handed<Pending>::destroy));
}

}  // namespace tzsdk::webrtc::detail
