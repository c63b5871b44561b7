/*
 * Implements the public talk record as a handle on a heap-held field struct, which gives it
 * deep-copy semantics. JSON conversion goes through the generic record codec.
 */
#include <tzsdk/OrvTalkRes.h>

#include "src/extension/EncodableExtension.h"
#include "src/http/model/OrvTalkResFields.h"
#include "src/http/model/RecordCodec.h"

namespace tzsdk {

OrvTalkRes::OrvTalkRes(std::unique_ptr<detail::OrvTalkResFields> fields) : fields_(std::move(fields)) {}

OrvTalkRes::OrvTalkRes(const OrvTalkRes& other)
    : fields_(std::make_unique<detail::OrvTalkResFields>(*other.fields_)) {}

OrvTalkRes& OrvTalkRes::operator=(const OrvTalkRes& other) {
  // Assigns into the already allocated fields instead of allocating new ones; the self check skips
  // a needless self-copy.
  if (this != &other) *fields_ = *other.fields_;
  return *this;
}

OrvTalkRes::~OrvTalkRes() = default;

Expected<OrvTalkRes> OrvTalkRes::fromJSON(std::string_view text) {
  auto decoded = decodeJSONText<OrvTalkRes>(text);
  if (!decoded) return unexpected(decoded.error().description());
  return std::move(decoded).value();
}

std::optional<std::string> OrvTalkRes::toJSON() const { return toJSONString(*this); }

}  // namespace tzsdk
