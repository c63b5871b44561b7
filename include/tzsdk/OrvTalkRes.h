#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace tzsdk {
namespace detail {
template <typename T>
struct RecordFields;
struct OrvTalkResFields;
}  // namespace detail

// What the virtual human starts or stops saying. The application receives it as JSON text
// through its delegate, with the keys "id", "content" and "type" always and "faqHttpResponse"
// when the message carried a FAQ reply tree. Its fields and its construction belong to the
// library; the application can decode and encode it as JSON text.
class OrvTalkRes {
 public:
  // Decodes a talk record from JSON text; the description says where and why it fails.
  static Expected<OrvTalkRes> fromJSON(std::string_view text);
  // The record's JSON text in the form the application receives; absent only when a text
  // field is not valid UTF-8.
  std::optional<std::string> toJSON() const;

  OrvTalkRes(const OrvTalkRes& other);
  OrvTalkRes& operator=(const OrvTalkRes& other);
  ~OrvTalkRes();

 private:
  friend struct detail::RecordFields<OrvTalkRes>;
  explicit OrvTalkRes(std::unique_ptr<detail::OrvTalkResFields> fields);

  std::unique_ptr<detail::OrvTalkResFields> fields_;  // never null
};

}  // namespace tzsdk
