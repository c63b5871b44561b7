#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tzsdk::mock::detail {

// The pairs of a URL's query (without "?"), percent-decoded; a repeated key keeps its last
// value, a key without "=" an empty one.
std::map<std::string, std::string> queryItems(std::string_view query);

}  // namespace tzsdk::mock::detail
