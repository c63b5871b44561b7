#pragma once

#include <string>
#include <string_view>

namespace tzsdk {

// The six endpoints of the service's HTTPS API, each with its path.
enum class ORVURLsPathList {
  resourceList,           // "/openapi/interactive/listTzResourceWithStatus"
  talkFaqAsk,             // "/openapi/talk/faq/ask"
  talkRtcStart,           // "/openapi/talk/rtc/start"
  sessionHandshakeError,  // "/openapi/session/handshake/error"
  talkRtcConfig,          // "/openapi/talk/rtc/config"
  sessionCreate,          // "/openapi/session/create"
};

// The path an endpoint carries; every path begins with "/".
std::string_view path(ORVURLsPathList endpoint);

// Turns an endpoint into its full address.
class ORVURLs {
 public:
  ORVURLs() = delete;

  // Cons::HTTP_HOST() immediately followed by the endpoint's path.
  static std::string from(ORVURLsPathList endpoint);
};

}  // namespace tzsdk
