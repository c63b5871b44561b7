#pragma once

#include <string_view>

namespace tzsdk {

// `text` without the white space at either end. White space is the tab and the Unicode space
// separators (U+0020, U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000); line breaks
// are not white space. Text that is not valid UTF-8 is trimmed of ASCII blanks and tabs only
// where they stand.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace tzsdk
