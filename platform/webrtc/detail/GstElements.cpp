/*
 * Helpers for building GStreamer pipelines. They check that element factories exist, report a
 * missing element with its package, set properties only on elements that have them, and add a
 * chain of elements to a bin, then link it and start it.
 */
#include "platform/webrtc/detail/GstElements.h"

#include "platform/webrtc/detail/GRef.h"

namespace tzsdk::webrtc::detail {
namespace {

// Searches a fixed table from start to end. An unknown name gives an empty result, and the error
// message then names no package.
std::string_view packageOf(std::string_view name) {
  static const struct {
    std::string_view element;
    std::string_view package;
  } kKnown[] = {
      {"webrtcbin", "gstreamer1.0-plugins-bad"},
      {"dtlssrtpenc", "gstreamer1.0-plugins-bad"},
      {"dtlssrtpdec", "gstreamer1.0-plugins-bad"},
      {"srtpenc", "gstreamer1.0-plugins-bad"},
      {"nicesrc", "gstreamer1.0-nice"},
      {"nicesink", "gstreamer1.0-nice"},
      {"avdec_h264", "gstreamer1.0-libav"},
      {"x264enc", "gstreamer1.0-plugins-ugly"},
      {"rtph264depay", "gstreamer1.0-plugins-good"},
      {"rtph264pay", "gstreamer1.0-plugins-good"},
      {"rtpopusdepay", "gstreamer1.0-plugins-good"},
      {"rtpopuspay", "gstreamer1.0-plugins-good"},
      {"opusdec", "gstreamer1.0-plugins-base"},
      {"opusenc", "gstreamer1.0-plugins-base"},
      {"h264parse", "gstreamer1.0-plugins-bad"},
      {"pulsesink", "gstreamer1.0-pulseaudio"},
  };
  for (const auto& known : kKnown) {
    if (known.element == name) return known.package;
  }
  return {};
}

}  // namespace

std::string firstMissingElement(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    // The factory reference is adopted and released at the end of each iteration. The first
    // missing name in list order is returned; an empty string means all were found or the list is
    // empty.
    const auto factory = GRef<GstElementFactory>::adopt(gst_element_factory_find(name.c_str()));
    if (!factory) return name;
  }
  return {};
}

RtcError missingElementError(std::string_view name) {
  std::string message = "the GStreamer element \"" + std::string(name) + "\" is not installed";
  if (const auto package = packageOf(name); !package.empty()) {
    message += " (package " + std::string(package) + ")";
  }
  return {RtcError::Kind::missingElement, std::move(message)};
}

// An absent property makes this a no-op instead of passing an unknown name to g_object_set. The
// value is passed as TRUE or FALSE.
void setIfPresent(GstElement* element, const char* property, bool value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property)) {
    g_object_set(element, property, value ? TRUE : FALSE, nullptr);
  }
}

void setIfPresent(GstElement* element, const char* property, gint value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property)) {
    g_object_set(element, property, value, nullptr);
  }
}

// The bin takes each element when it is added. On a failure, every element is set to NULL and
// removed, which drops the bin's reference to it.
bool addLinked(GstBin* bin, const std::vector<GstElement*>& elements, GstPad* into) {
  for (GstElement* element : elements) gst_bin_add(bin, element);
  bool linked = true;
  // Linking stops at the first pair that fails.
  for (std::size_t i = 1; linked && i < elements.size(); ++i) {
    linked = gst_element_link(elements[i - 1], elements[i]);
  }
  if (linked && into && !elements.empty()) {
    // The static pad comes with a full reference, which is adopted here. An element without a
    // "src" pad counts as a failed link.
    const auto out = GRef<GstPad>::adopt(gst_element_get_static_pad(elements.back(), "src"));
    linked = out && gst_pad_link(out.get(), into) == GST_PAD_LINK_OK;
  }
  if (!linked) {
    for (GstElement* element : elements) {
      gst_element_set_state(element, GST_STATE_NULL);
      gst_bin_remove(bin, element);
    }
    return false;
  }
  // Downstream first, so nothing pushes into an element that is not running yet.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    gst_element_sync_state_with_parent(*it);
  }
  return true;
}

}  // namespace tzsdk::webrtc::detail
