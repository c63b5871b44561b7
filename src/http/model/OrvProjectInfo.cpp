/*
 * Implements JSON, hashing and picture-size access for the public project-info records. Each
 * fromJSON decodes text through the shared record codec and turns a failure into its description
 * text. Each toJSON encodes through toJSONString, and each hashValue uses RecordHash. The picture
 * helpers reach members through pointers published by each record's field table, walking dataJson,
 * canvasData, orvScenes and virtualHuman down to the attributes.
 */
#include <tzsdk/OrvProjectInfo.h>

#include "src/extension/EncodableExtension.h"
#include "src/http/model/OrvProjectInfoFields.h"
#include "src/http/model/RecordCodec.h"
#include "src/http/model/RecordHash.h"

namespace tzsdk {
namespace {

// The codec's error carries a path and a sentence; public callers get only the sentence, such as
// "at $.data[0].status: expected an integer, found a string".
template <typename T>
Expected<T> decodePublic(std::string_view text) {
  auto decoded = decodeJSONText<T>(text);
  if (!decoded) return unexpected(decoded.error().description());
  return std::move(decoded).value();
}

}  // namespace

Expected<OrvAttributes> OrvAttributes::fromJSON(std::string_view text) { return decodePublic<OrvAttributes>(text); }
std::optional<std::string> OrvAttributes::toJSON() const { return toJSONString(*this); }
std::size_t OrvAttributes::hashValue() const { return RecordHash::of(*this); }

Expected<OrvVirtualHuman> OrvVirtualHuman::fromJSON(std::string_view text) { return decodePublic<OrvVirtualHuman>(text); }
std::optional<std::string> OrvVirtualHuman::toJSON() const { return toJSONString(*this); }
std::size_t OrvVirtualHuman::hashValue() const { return RecordHash::of(*this); }

Expected<OrvScenes> OrvScenes::fromJSON(std::string_view text) { return decodePublic<OrvScenes>(text); }
std::optional<std::string> OrvScenes::toJSON() const { return toJSONString(*this); }
std::size_t OrvScenes::hashValue() const { return RecordHash::of(*this); }

Expected<OrvCanvasData> OrvCanvasData::fromJSON(std::string_view text) { return decodePublic<OrvCanvasData>(text); }
std::optional<std::string> OrvCanvasData::toJSON() const { return toJSONString(*this); }
std::size_t OrvCanvasData::hashValue() const { return RecordHash::of(*this); }

Expected<OrvDataJson> OrvDataJson::fromJSON(std::string_view text) { return decodePublic<OrvDataJson>(text); }
std::optional<std::string> OrvDataJson::toJSON() const { return toJSONString(*this); }
std::size_t OrvDataJson::hashValue() const { return RecordHash::of(*this); }

Expected<OrvProjectInfo> OrvProjectInfo::fromJSON(std::string_view text) { return decodePublic<OrvProjectInfo>(text); }
std::optional<std::string> OrvProjectInfo::toJSON() const { return toJSONString(*this); }
std::size_t OrvProjectInfo::hashValue() const { return RecordHash::of(*this); }

std::optional<OrvAttributes> pictureAttributes(const OrvProjectInfo& info) {
  using detail::RecordFields;
  // These member pointers come from each record's RecordFields table, so renaming a member there
  // means changing this chain as well.
  const auto& dataJson = info.*RecordFields<OrvProjectInfo>::dataJson;
  // Any absent level ends the walk with no attributes. For example, a project whose dataJson is
  // present but lacks canvasData gives nullopt.
  if (!dataJson) return std::nullopt;
  const auto& canvasData = (*dataJson).*RecordFields<OrvDataJson>::canvasData;
  if (!canvasData) return std::nullopt;
  const auto& scenes = (*canvasData).*RecordFields<OrvCanvasData>::orvScenes;
  if (!scenes) return std::nullopt;
  const auto& human = (*scenes).*RecordFields<OrvScenes>::virtualHuman;
  if (!human) return std::nullopt;
  return (*human).*RecordFields<OrvVirtualHuman>::attributes;
}

// The result is absent when the attributes carry no width; the same holds for the height below.
std::optional<std::int64_t> pictureWidth(const OrvAttributes& attributes) {
  return attributes.*detail::RecordFields<OrvAttributes>::Width;
}

std::optional<std::int64_t> pictureHeight(const OrvAttributes& attributes) {
  return attributes.*detail::RecordFields<OrvAttributes>::Height;
}

}  // namespace tzsdk
