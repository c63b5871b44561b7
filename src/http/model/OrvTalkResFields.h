#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tzsdk/OrvTalkRes.h>

#include "src/http/model/OrvFaqHttpResponse.h"
#include "src/http/model/RecordFields.h"

namespace tzsdk {
namespace detail {

// The fields of the public OrvTalkRes, in declaration order. The FAQ reply tree is internal,
// so the public class keeps them behind a pointer.
struct OrvTalkResFields {
  std::string id;
  std::string content;
  std::optional<OrvFaqHttpResponse> faqHttpResponse;
  std::string type;
};

template <>
struct RecordFields<OrvTalkResFields> {
  static constexpr std::string_view name = "OrvTalkRes";
  static constexpr auto fields = std::tuple{
      field("id", &OrvTalkResFields::id),
      field("content", &OrvTalkResFields::content),
      field("faqHttpResponse", &OrvTalkResFields::faqHttpResponse),
      field("type", &OrvTalkResFields::type),
  };
};

template <>
struct RecordFields<OrvTalkRes> {
  using Representation = OrvTalkResFields;
  static OrvTalkRes wrap(OrvTalkResFields fields) {
    return OrvTalkRes(std::make_unique<OrvTalkResFields>(std::move(fields)));
  }
  static const OrvTalkResFields& unwrap(const OrvTalkRes& talk) { return *talk.fields_; }
  static OrvTalkRes make() { return wrap({}); }
};

}  // namespace detail

// Builds a talk record from its four fields in declaration order.
inline OrvTalkRes makeOrvTalkRes(std::string id, std::string content,
                                 std::optional<OrvFaqHttpResponse> faqHttpResponse, std::string type) {
  return detail::RecordFields<OrvTalkRes>::wrap(
      {std::move(id), std::move(content), std::move(faqHttpResponse), std::move(type)});
}

// The fields of a talk record, for the library's own reading.
inline const detail::OrvTalkResFields& fieldsOf(const OrvTalkRes& talk) {
  return detail::RecordFields<OrvTalkRes>::unwrap(talk);
}

}  // namespace tzsdk
