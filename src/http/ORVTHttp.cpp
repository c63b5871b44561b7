/*
 * Sends the library's REST calls through one shared HTTP session. Each endpoint method names a
 * path from ORVURLs and its parameters, and hands them, with the typed response and callbacks, to
 * GET or POST, which go through prepare. Every request carries a JSON content type and the
 * signature, SDK version and timestamp headers. Parameters go as a compact JSON body for POST or a
 * query string for GET.
 */
#include "src/http/ORVTHttp.h"

#include <tzsdk/Cons.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/Url.h"
#include "src/extension/JsonTextWriter.h"
#include "src/http/ORVURLs.h"

namespace tzsdk {
namespace {

// Whole seconds since 1970 on the main queue's wall clock, cut toward zero.
std::string timestampNow() {
  const auto now = dispatch::MainQueue::shared().wallNow();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

// Query values as text: strings unchanged, booleans as true or false, and numbers through
// std::to_string, so 5 becomes "5".
std::string queryText(const OrvParameterValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? "true" : "false";
        } else {
          return std::to_string(v);
        }
      },
      value);
}

// The compact JSON object of the parameters; empty when it cannot be written (a text that is
// not valid UTF-8): the request then goes out without a body.
std::string bodyText(const OrvParameters& parameters) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : parameters) {
    // Each alternative is stored with its own JSON type, so a bool stays a JSON boolean and a
    // number stays a JSON number rather than text.
    std::visit([&object, &name = key](const auto& v) { object[name] = v; }, value);
  }
  auto text = JsonTextWriter::compact(object);
  return text ? std::move(text).value() : std::string();
}

}  // namespace

ORVTHttp& ORVTHttp::shared() {
  // The instance is never deleted, so it stays usable from code that runs during static
  // destruction at exit.
  static ORVTHttp* const instance = new ORVTHttp();  // lives until the process ends
  return *instance;
}

ORVTHttp::ORVTHttp() : session(net::HttpSession::shared()) {}

net::HttpRequest ORVTHttp::prepare(std::string path, std::string method, const OrvParameters& parameters) const {
  net::HttpRequest request;
  request.timeout = timeoutInterval();
  // The timestamp is taken fresh for each request, at the moment it is prepared.
  request.headers = {
      {"Content-Type", "application/json"},
      {"signature", Cons::signature()},
      {"sdk_version", Cons::SDK_VERSION()},
      {"timestamp", timestampNow()},
  };
  // A method other than POST or GET gets neither a body nor a query, so its parameters are
  // dropped.
  if (method == "POST") {
    request.body = bodyText(parameters);
  } else if (method == "GET") {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [key, value] : parameters) pairs.emplace_back(key, queryText(value));
    path = net::appendQuery(std::move(path), std::move(pairs));
  }
  request.url = std::move(path);
  request.method = std::move(method);
  return request;
}

void ORVTHttp::fetchResourceId(SuccessCallback<OrvBaseResponse<std::vector<OrvResource>>> success,
                               ErrorCallback error) {
  // Asks for the resource list with no parameters.
  GET<OrvBaseResponse<std::vector<OrvResource>>>(ORVURLs::from(ORVURLsPathList::resourceList), {},
                                                  std::move(success), std::move(error));
}

void ORVTHttp::createSession(const OrvResource& data, SuccessCallback<OrvBaseResponse<OrvSessionModel>> success,
                             ErrorCallback error) {
  // The body carries the resource id, and the resource's companyId under the key virtualHumanId.
  POST<OrvBaseResponse<OrvSessionModel>>(ORVURLs::from(ORVURLsPathList::sessionCreate),
                                         {{"resourceId", data.resourceId}, {"virtualHumanId", data.companyId}},
                                         std::move(success), std::move(error));
}

void ORVTHttp::rtcStart(const std::string& projectId, SuccessCallback<OrvBaseResponse<OrvProjectInfo>> success,
                        ErrorCallback error) {
  // The project id goes in the body here, unlike in askFaq, where it is part of the URL.
  POST<OrvBaseResponse<OrvProjectInfo>>(ORVURLs::from(ORVURLsPathList::talkRtcStart), {{"projectId", projectId}},
                                        std::move(success), std::move(error));
}

void ORVTHttp::queryConfig(const std::string& projectId, SuccessCallback<OrvBaseResponse<OrvRtcConfig>> success,
                           ErrorCallback error) {
  GET<OrvBaseResponse<OrvRtcConfig>>(ORVURLs::from(ORVURLsPathList::talkRtcConfig), {{"projectId", projectId}},
                                     std::move(success), std::move(error));
}

void ORVTHttp::askFaq(const std::string& projectId, const std::string& sessionId, std::optional<std::string> text,
                      std::optional<std::string> event, std::optional<std::int64_t> mode,
                      SuccessCallback<OrvBaseResponse<OrvAskFAQ>> success, ErrorCallback error) {
  // mode defaults to 0 when absent; requireEmotion is always sent as false.
  OrvParameters parameters{
      {"requireEmotion", false},
      {"mode", mode.value_or(0)},
      {"sessionId", sessionId},
  };
  // event and text are only sent when given, so an absent one has no key at all rather than a
  // null.
  if (event) parameters.emplace("event", std::move(*event));
  if (text) parameters.emplace("text", std::move(*text));
  // The project id is one query value: encoded, so it cannot add parameters or change the path.
  const auto address =
      ORVURLs::from(ORVURLsPathList::talkFaqAsk) + "?projectId=" + net::percentEncodeComponent(projectId);
  POST<OrvBaseResponse<OrvAskFAQ>>(address, std::move(parameters), std::move(success), std::move(error));
}

void ORVTHttp::getWssError(const std::string& session,
                           SuccessCallback<OrvBaseResponse<OrvSessionErrorModel>> success, ErrorCallback error) {
  // Asks for the handshake error reported for the given session id.
  POST<OrvBaseResponse<OrvSessionErrorModel>>(ORVURLs::from(ORVURLsPathList::sessionHandshakeError),
                                              {{"sessionId", session}}, std::move(success), std::move(error));
}

}  // namespace tzsdk
