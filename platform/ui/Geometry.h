#pragma once

#include <string>

namespace tzsdk::ui {

// A number as the platform prints a floating value by default: the shortest text that reads
// back to the same value, always with a fraction or an exponent ("720.0", "693.3333333333334",
// "1e+16", "1e-05", "nan", "inf").
std::string defaultDescription(double value);

// Points, origin at the top left, y growing downwards.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
  // The default description: "(720.0, 2560.0)".
  std::string description() const;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
  Size size() const { return {width, height}; }
};

// Straight (not premultiplied) RGBA, each channel 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  bool operator==(const Color&) const = default;
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
};

}  // namespace tzsdk::ui
