/*
 * Renders a ResError as debug text, writing its code and message through RecordDebugText::append.
 */
#include "src/http/model/ResError.h"

#include "src/http/model/RecordDebugText.h"

namespace tzsdk {

std::string debugText(const ResError& error) {
  std::string out = "ResError(code: ";
  RecordDebugText::append(out, error.code());
  out += ", msg: ";
  RecordDebugText::append(out, error.msg());
  out += ')';
  return out;
}

}  // namespace tzsdk
