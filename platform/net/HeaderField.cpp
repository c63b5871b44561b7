/*
 * Finds the first header field whose name matches regardless of case and returns a copy of its
 * value, or nothing when no field matches.
 */
#include "platform/net/HeaderField.h"

#include <algorithm>

namespace tzsdk::net {

std::optional<std::string> findHeader(const std::vector<HeaderField>& fields,
                                      std::string_view name) {
  const auto sameName = [name](const HeaderField& field) {
    // Lengths must match too: std::equal with both ranges is false when the sizes differ, so
    // "Host" never matches "Hostname".
    return std::equal(field.name.begin(), field.name.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
  };
  const auto it = std::find_if(fields.begin(), fields.end(), sameName);
  if (it == fields.end()) return std::nullopt;
  return it->value;
}

}  // namespace tzsdk::net
