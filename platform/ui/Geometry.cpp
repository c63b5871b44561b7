#include "platform/ui/Geometry.h"

#include <charconv>
#include <cmath>

namespace tzsdk::ui {

std::string defaultDescription(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Plain decimals below 2^53 (every integer there is exact) and down to 1e-4; an exponent
  // outside that range.
  const double magnitude = std::fabs(value);
  const bool scientific = magnitude >= 9007199254740992.0 || (magnitude != 0 && magnitude < 1e-4);
  char text[64];
  const auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
  const auto end = std::to_chars(text, text + sizeof text, value, format).ptr;
  std::string out(text, end);
  if (!scientific && out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string Size::description() const {
  std::string text = "(";
  text.append(defaultDescription(width)).append(", ").append(defaultDescription(height));
  text.push_back(')');
  return text;
}

}  // namespace tzsdk::ui
