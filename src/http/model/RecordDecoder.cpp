/*
 * Implements the scalar reads and error reporting of the strict decoder. Each read either stores a
 * value and returns true, or records a DecodeError at the current path and returns false. The
 * header's templates stop at the first false. The path starts at "$" and grows by .key and [index]
 * segments. enterKey and enterIndex return the old length, so callers can cut the path back after
 * a child reads successfully.
 */
#include "src/http/model/RecordDecoder.h"

#include <cmath>
#include <limits>


namespace tzsdk {
namespace {

// Names the found value for mismatch messages, splitting numbers by the reason an integer read
// turns them down.
std::string describe(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "true" : "false";
    case Type::number_integer: return "an integer";
    case Type::number_unsigned:
      // An unsigned value above 2^63-1, e.g. 18446744073709551615, is the only unsigned value the
      // integer read rejects.
      return value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? "an integer outside the signed 64-bit range"
                 : "an integer";
    case Type::number_float: {
      const double number = value.get<double>();
      if (std::isfinite(number) && std::trunc(number) != number) return "a number with a fractional part";
      // Reached for a whole double outside the range and for a non-finite one.
      return "a number outside the signed 64-bit range";
    }
    case Type::string: return "a string";
    case Type::array: return "an array";
    case Type::object: return "an object";
    case Type::binary: return "binary data";
    case Type::discarded: break;
  }
  return "no value";
}

}  // namespace

bool RecordDecoder::read(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return mismatch("a string", value);
  out = value.get_ref<const std::string&>();
  return true;
}

bool RecordDecoder::read(const nlohmann::json& value, std::int64_t& out) {
  // is_number_integer also holds for unsigned values, and the parser stores non-negative integers
  // as unsigned, so those need the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(number);
      return true;
    }
  }
  if (value.is_number_float()) {
    // A whole number written with a fraction or an exponent ("2.0", "1e2") is the integer it
    // equals. The bounds are strict: a double that rounds to -2^63 may stand for a number below
    // the range (an integer too long for the parser's integers arrives here as a double too).
    const double number = value.get<double>();
    if (std::isfinite(number) && std::trunc(number) == number && number > -0x1p63 && number < 0x1p63) {
      out = static_cast<std::int64_t>(number);
      return true;
    }
  }
  return mismatch("an integer", value);
}

bool RecordDecoder::read(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return mismatch("true or false", value);
  out = value.get<bool>();
  return true;
}

std::size_t RecordDecoder::enterKey(std::string_view key) {
  const std::size_t length = path_.size();
  path_ += '.';
  path_ += key;
  return length;
}

std::size_t RecordDecoder::enterIndex(std::size_t index) {
  const std::size_t length = path_.size();
  path_ += '[';
  path_ += std::to_string(index);
  path_ += ']';
  return length;
}

bool RecordDecoder::mismatch(const std::string& expected, const nlohmann::json& found) {
  // For example: at $.data[0].status: expected an integer, found a string.
  error_ = DecodeError(path_, "at " + path_ + ": expected " + expected + ", found " + describe(found));
  return false;
}

bool RecordDecoder::missing(std::string_view key, const std::string& expected) {
  // The error's path names the missing key, while the message cites the enclosing object. For
  // example, the path is $.data.sessionId and the message reads: at $.data: missing key
  // "sessionId" (expected a string).
  std::string path = path_ + "." + std::string(key);
  error_ = DecodeError(path, "at " + path_ + ": missing key \"" + std::string(key) + "\" (expected " +
                                 expected + ")");
  return false;
}

}  // namespace tzsdk
