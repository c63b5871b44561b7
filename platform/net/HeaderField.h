#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzsdk::net {

// One header field; requests keep their fields in the order given.
struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

// The value of the first field called `name` (compared without regard to case).
std::optional<std::string> findHeader(const std::vector<HeaderField>& fields, std::string_view name);

}  // namespace tzsdk::net
