#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/http/model/RecordFields.h"
#include "src/http/model/RecordHash.h"

namespace tzsdk {

// The answer to an FAQ question; only `replyText` is read. Every field is optional, so an
// empty object decodes. The library sets the fields once, by decoding, and only reads them.
struct OrvAskFAQ {
  std::optional<std::string> emotionPackUrl;
  std::optional<std::int64_t> emotionType;
  std::optional<std::string> faqStandardQuestion;
  std::optional<std::string> from;
  std::optional<std::string> replyText;
  std::optional<bool> sessionEnd;

  bool operator==(const OrvAskFAQ&) const = default;
};

namespace detail {

template <>
struct RecordFields<OrvAskFAQ> {
  static constexpr std::string_view name = "OrvAskFAQ";
  static constexpr auto fields = std::tuple{
      field("emotionPackUrl", &OrvAskFAQ::emotionPackUrl),
      field("emotionType", &OrvAskFAQ::emotionType),
      field("faqStandardQuestion", &OrvAskFAQ::faqStandardQuestion),
      field("from", &OrvAskFAQ::from),
      field("replyText", &OrvAskFAQ::replyText),
      field("sessionEnd", &OrvAskFAQ::sessionEnd),
  };
};

}  // namespace detail
}  // namespace tzsdk

template <>
struct std::hash<tzsdk::OrvAskFAQ> {
  std::size_t operator()(const tzsdk::OrvAskFAQ& value) const noexcept { return tzsdk::RecordHash::of(value); }
};
