/*
 * Maps each endpoint to its fixed path and joins the service host in front of it to form the full
 * request address.
 */
#include "src/http/ORVURLs.h"

#include <tzsdk/Cons.h>

namespace tzsdk {

std::string_view path(ORVURLsPathList endpoint) {
  switch (endpoint) {
    case ORVURLsPathList::resourceList:
      return "/openapi/interactive/listTzResourceWithStatus";
    case ORVURLsPathList::talkFaqAsk:
      return "/openapi/talk/faq/ask";
    case ORVURLsPathList::talkRtcStart:
      return "/openapi/talk/rtc/start";
    case ORVURLsPathList::sessionHandshakeError:
      return "/openapi/session/handshake/error";
    case ORVURLsPathList::talkRtcConfig:
      return "/openapi/talk/rtc/config";
    case ORVURLsPathList::sessionCreate:
      return "/openapi/session/create";
  }
  // Reached only by a value outside the declared cases, such as one cast from an integer; such a
  // value gets the root path.
  return "/";
}

std::string ORVURLs::from(ORVURLsPathList endpoint) { return Cons::HTTP_HOST() + std::string(path(endpoint)); }

}  // namespace tzsdk
