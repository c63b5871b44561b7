/*
 * Converts a received chat-channel message into the public talk record for the application.
 */
#include "src/http/model/OrvWssResModel.h"

#include "src/http/model/OrvTalkResFields.h"

namespace tzsdk {

OrvTalkRes OrvWssResModel::getTalkRes() const {
  return makeOrvTalkRes(id, content.value_or(""), faqHttpResponse, type);
}

}  // namespace tzsdk
