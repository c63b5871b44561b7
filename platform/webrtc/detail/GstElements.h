#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gst/gst.h>

#include "platform/webrtc/RtcError.h"

namespace tzsdk::webrtc::detail {

// The first of `names` that no installed plugin provides, or empty.
std::string firstMissingElement(const std::vector<std::string>& names);

// The error for a missing element, with the Debian package that provides it where known.
RtcError missingElementError(std::string_view name);

// Sets a property only where the element's version has it (quietly skipping it otherwise).
void setIfPresent(GstElement* element, const char* property, bool value);
void setIfPresent(GstElement* element, const char* property, gint value);

// Adds `elements` to `bin`, linked in order, the last one to `into` when given, and brings
// them to the bin's state; false (and nothing added) when something does not link.
bool addLinked(GstBin* bin, const std::vector<GstElement*>& elements, GstPad* into = nullptr);

}  // namespace tzsdk::webrtc::detail
