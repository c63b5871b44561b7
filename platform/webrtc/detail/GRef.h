#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <glib.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace tzsdk::webrtc::detail {

// How a reference-counted GLib/GStreamer type is referenced and released.
template <typename T>
struct GRefTraits;

// GstObject and its subclasses may start out floating (gst_element_factory_make): taking a
// reference sinks a floating one instead of adding another.
template <typename T>
struct GstObjectRefTraits {
  static void ref(T* p) { gst_object_ref_sink(p); }
  static void unref(T* p) { gst_object_unref(p); }
  static bool floating(T* p) { return g_object_is_floating(p); }
};
template <>
struct GRefTraits<GstElement> : GstObjectRefTraits<GstElement> {};
template <>
struct GRefTraits<GstBin> : GstObjectRefTraits<GstBin> {};
template <>
struct GRefTraits<GstPad> : GstObjectRefTraits<GstPad> {};
template <>
struct GRefTraits<GstBus> : GstObjectRefTraits<GstBus> {};
template <>
struct GRefTraits<GstElementFactory> : GstObjectRefTraits<GstElementFactory> {};
template <>
struct GRefTraits<GstWebRTCRTPTransceiver> : GstObjectRefTraits<GstWebRTCRTPTransceiver> {};
template <>
struct GRefTraits<GstWebRTCDTLSTransport> : GstObjectRefTraits<GstWebRTCDTLSTransport> {};

template <>
struct GRefTraits<GObject> {
  static void ref(GObject* p) { g_object_ref_sink(p); }
  static void unref(GObject* p) { g_object_unref(p); }
  static bool floating(GObject* p) { return g_object_is_floating(p); }
};

// Types that never float.
template <>
struct GRefTraits<GstCaps> {
  static void ref(GstCaps* p) { gst_caps_ref(p); }
  static void unref(GstCaps* p) { gst_caps_unref(p); }
  static bool floating(GstCaps*) { return false; }
};
template <>
struct GRefTraits<GstPromise> {
  static void ref(GstPromise* p) { gst_promise_ref(p); }
  static void unref(GstPromise* p) { gst_promise_unref(p); }
  static bool floating(GstPromise*) { return false; }
};
template <>
struct GRefTraits<GstSample> {
  static void ref(GstSample* p) { gst_sample_ref(p); }
  static void unref(GstSample* p) { gst_sample_unref(p); }
  static bool floating(GstSample*) { return false; }
};
template <>
struct GRefTraits<GstBuffer> {
  static void ref(GstBuffer* p) { gst_buffer_ref(p); }
  static void unref(GstBuffer* p) { gst_buffer_unref(p); }
  static bool floating(GstBuffer*) { return false; }
};
template <>
struct GRefTraits<GSource> {
  static void ref(GSource* p) { g_source_ref(p); }
  static void unref(GSource* p) { g_source_unref(p); }
  static bool floating(GSource*) { return false; }
};

// One counted reference to a GLib or GStreamer object: copying takes another, destruction
// releases it. `adopt` takes over a reference the caller was given (transfer full), sinking
// it when it is floating; `retain` takes a new one (transfer none).
template <typename T>
class GRef {
 public:
  GRef() = default;
  GRef(std::nullptr_t) {}  // NOLINT: an empty reference converts from nullptr

  static GRef adopt(T* p) {
    GRef ref;
    if (p && GRefTraits<T>::floating(p)) GRefTraits<T>::ref(p);
    ref.p_ = p;
    return ref;
  }
  static GRef retain(T* p) {
    if (p) GRefTraits<T>::ref(p);
    GRef ref;
    ref.p_ = p;
    return ref;
  }

  GRef(const GRef& other) : p_(other.p_) {
    if (p_) GRefTraits<T>::ref(p_);
  }
  GRef(GRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GRef() {
    if (p_) GRefTraits<T>::unref(p_);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { GRef().swapWith(*this); }
  // Hands the reference to the caller (transfer full).
  T* release() { return std::exchange(p_, nullptr); }

 private:
  void swapWith(GRef& other) noexcept { std::swap(p_, other.p_); }
  T* p_ = nullptr;
};

// Single-owner C handles.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct SdpMessageDeleter {
  void operator()(GstSDPMessage* m) const { gst_sdp_message_free(m); }
};
struct SessionDescriptionDeleter {
  void operator()(GstWebRTCSessionDescription* d) const { gst_webrtc_session_description_free(d); }
};
struct StructureDeleter {
  void operator()(GstStructure* s) const { gst_structure_free(s); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using SdpMessagePtr = std::unique_ptr<GstSDPMessage, SdpMessageDeleter>;
using SessionDescriptionPtr =
    std::unique_ptr<GstWebRTCSessionDescription, SessionDescriptionDeleter>;
using StructurePtr = std::unique_ptr<GstStructure, StructureDeleter>;

}  // namespace tzsdk::webrtc::detail
