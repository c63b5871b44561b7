/*
 * Specializes RecordFields for the six project-information records so the generic decoder, encoder
 * and debug text can walk them. Each specialization gives a type name, a member pointer per field,
 * a tuple pairing each JSON key with its member, and a make() returning a value-initialized
 * record. The records nest one inside the next: OrvProjectInfo holds dataJson, which holds
 * canvasData, then orvScenes, then virtualHuman, then attributes. The accessors declared at the
 * end read along that chain.
 */
#pragma once

#include <cstdint>
#include <optional>

#include <tzsdk/OrvProjectInfo.h>

#include "src/http/model/RecordFields.h"

namespace tzsdk {
namespace detail {

// The field lists of the public project-information records; the named member pointers give
// the library its own access to the private fields.

template <>
struct RecordFields<OrvAttributes> {
  static constexpr std::string_view name = "OrvAttributes";
  static constexpr auto Width = &OrvAttributes::Width;
  static constexpr auto Height = &OrvAttributes::Height;
  // The tuple's order is the order the decoder reads keys, so it decides which failure is reported
  // first; debug text also lists the fields in this order.
  static constexpr auto fields = std::tuple{field("Width", Width), field("Height", Height)};
  static OrvAttributes make() { return {}; }
};

template <>
struct RecordFields<OrvVirtualHuman> {
  static constexpr std::string_view name = "OrvVirtualHuman";
  static constexpr auto attributes = &OrvVirtualHuman::attributes;
  static constexpr auto fields = std::tuple{field("attributes", attributes)};
  static OrvVirtualHuman make() { return {}; }
};

template <>
struct RecordFields<OrvScenes> {
  static constexpr std::string_view name = "OrvScenes";
  static constexpr auto virtualHuman = &OrvScenes::virtualHuman;
  static constexpr auto fields = std::tuple{field("virtualHuman", virtualHuman)};
  static OrvScenes make() { return {}; }
};

template <>
struct RecordFields<OrvCanvasData> {
  static constexpr std::string_view name = "OrvCanvasData";
  static constexpr auto orvScenes = &OrvCanvasData::orvScenes;
  static constexpr auto fields = std::tuple{field("orvScenes", orvScenes)};
  static OrvCanvasData make() { return {}; }
};

template <>
struct RecordFields<OrvDataJson> {
  static constexpr std::string_view name = "OrvDataJson";
  static constexpr auto canvasData = &OrvDataJson::canvasData;
  static constexpr auto fields = std::tuple{field("canvasData", canvasData)};
  static OrvDataJson make() { return {}; }
};

template <>
struct RecordFields<OrvProjectInfo> {
  static constexpr std::string_view name = "OrvProjectInfo";
  static constexpr auto companyId = &OrvProjectInfo::companyId;
  static constexpr auto coverUrl = &OrvProjectInfo::coverUrl;
  static constexpr auto dataJson = &OrvProjectInfo::dataJson;
  // The keys match the member names exactly, with case kept, because the decoder looks each key up
  // verbatim.
  static constexpr auto fields =
      std::tuple{field("companyId", companyId), field("coverUrl", coverUrl), field("dataJson", dataJson)};
  static OrvProjectInfo make() { return {}; }
};

}  // namespace detail

// The attributes at dataJson → canvasData → orvScenes → virtualHuman → attributes, or absent
// when any level on the way is absent.
std::optional<OrvAttributes> pictureAttributes(const OrvProjectInfo& info);
std::optional<std::int64_t> pictureWidth(const OrvAttributes& attributes);
std::optional<std::int64_t> pictureHeight(const OrvAttributes& attributes);

}  // namespace tzsdk
