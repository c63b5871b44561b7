#include "src/extension/JsonTextReader.h"

#include "src/extension/Utf8.h"

namespace tzsdk {
namespace {

using Json = nlohmann::json;

// Runs only after a failed parse, to learn where and why it failed; builds nothing.
class SyntaxErrorLocator final : public nlohmann::json_sax<Json> {
 public:
  std::string description = "not a JSON text";

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // The parser quotes the bytes it last read, which may be anything the peer sent.
    description = Utf8::printable(error.what());
    return false;
  }
};

}  // namespace

Expected<nlohmann::json> JsonTextReader::parse(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value;
  SyntaxErrorLocator locator;
  Json::sax_parse(text.begin(), text.end(), &locator);
  return unexpected("invalid JSON text: " + locator.description);
}

}  // namespace tzsdk
