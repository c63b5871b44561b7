#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace tzsdk {
namespace detail {
template <typename T>
struct RecordFields;
}  // namespace detail

// The project information the service returns when the media of a project starts: a company
// id, a cover URL, and five levels down (dataJson, canvasData, orvScenes, virtualHuman,
// attributes) the virtual human's picture width and height. Each level is optional.
//
// The six records are values an application may decode from and encode to JSON text, compare
// and hash (std::hash is specialised); their fields and construction belong to the library.
// Decoding is strict: "companyId" must be a string; every other key may be missing or null,
// and otherwise must hold its JSON type ("Width" and "Height" an integer written as one, in
// the signed 64-bit range); keys are matched with their case; other keys are ignored.

class OrvAttributes {
 public:
  static Expected<OrvAttributes> fromJSON(std::string_view text);
  std::optional<std::string> toJSON() const;
  std::size_t hashValue() const;
  bool operator==(const OrvAttributes&) const = default;

 private:
  friend struct detail::RecordFields<OrvAttributes>;
  OrvAttributes() = default;

  std::optional<std::int64_t> Width;
  std::optional<std::int64_t> Height;
};

class OrvVirtualHuman {
 public:
  static Expected<OrvVirtualHuman> fromJSON(std::string_view text);
  std::optional<std::string> toJSON() const;
  std::size_t hashValue() const;
  bool operator==(const OrvVirtualHuman&) const = default;

 private:
  friend struct detail::RecordFields<OrvVirtualHuman>;
  OrvVirtualHuman() = default;

  std::optional<OrvAttributes> attributes;
};

class OrvScenes {
 public:
  static Expected<OrvScenes> fromJSON(std::string_view text);
  std::optional<std::string> toJSON() const;
  std::size_t hashValue() const;
  bool operator==(const OrvScenes&) const = default;

 private:
  friend struct detail::RecordFields<OrvScenes>;
  OrvScenes() = default;

  std::optional<OrvVirtualHuman> virtualHuman;
};

class OrvCanvasData {
 public:
  static Expected<OrvCanvasData> fromJSON(std::string_view text);
  std::optional<std::string> toJSON() const;
  std::size_t hashValue() const;
  bool operator==(const OrvCanvasData&) const = default;

 private:
  friend struct detail::RecordFields<OrvCanvasData>;
  OrvCanvasData() = default;

  std::optional<OrvScenes> orvScenes;
};

class OrvDataJson {
 public:
  static Expected<OrvDataJson> fromJSON(std::string_view text);
  std::optional<std::string> toJSON() const;
  std::size_t hashValue() const;
  bool operator==(const OrvDataJson&) const = default;

 private:
  friend struct detail::RecordFields<OrvDataJson>;
  OrvDataJson() = default;

  std::optional<OrvCanvasData> canvasData;
};

class OrvProjectInfo {
 public:
  static Expected<OrvProjectInfo> fromJSON(std::string_view text);
  std::optional<std::string> toJSON() const;
  std::size_t hashValue() const;
  bool operator==(const OrvProjectInfo&) const = default;

 private:
  friend struct detail::RecordFields<OrvProjectInfo>;
  OrvProjectInfo() = default;

  std::string companyId;
  std::optional<std::string> coverUrl;
  std::optional<OrvDataJson> dataJson;
};

}  // namespace tzsdk

template <>
struct std::hash<tzsdk::OrvAttributes> {
  std::size_t operator()(const tzsdk::OrvAttributes& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<tzsdk::OrvVirtualHuman> {
  std::size_t operator()(const tzsdk::OrvVirtualHuman& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<tzsdk::OrvScenes> {
  std::size_t operator()(const tzsdk::OrvScenes& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<tzsdk::OrvCanvasData> {
  std::size_t operator()(const tzsdk::OrvCanvasData& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<tzsdk::OrvDataJson> {
  std::size_t operator()(const tzsdk::OrvDataJson& value) const noexcept { return value.hashValue(); }
};
template <>
struct std::hash<tzsdk::OrvProjectInfo> {
  std::size_t operator()(const tzsdk::OrvProjectInfo& value) const noexcept { return value.hashValue(); }
};
