/*
 * Answers chat completion requests, either by passing them to an upstream server or with a locally
 * made echo reply. A request must first be a JSON object naming a listed model, whichever way it
 * is then answered. The choice between relay and echo is made once, when the route is added, and
 * the echo goes out whole or as an event stream as the request asks.
 */
#include <memory>

#include "chat_relay.h"
#include "echo_model.h"
#include "json_text.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

constexpr const char* kChatPath = "/lawyer/vellomir/v1/chat/completions";

void WriteError(httplib::Response& response, int status, const std::string& message, const std::string& code) {
  response.status = status;
  response.set_content(DumpJson({{"error", {{"message", message}, {"type", "invalid_request_error"}, {"code", code}}}}),
                       "application/json");
}

void StreamEcho(const EchoReply& reply, httplib::Response& response) {
  // The provider runs after the handler has returned, so the events live on the heap and are
  // shared by its copies.
  auto events = std::make_shared<std::vector<std::string>>(EchoStreamEvents(reply));
  response.set_chunked_content_provider("text/event-stream",
                                        [events, next = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                                          // Each call sends one event. With three events, the
                                          // first three calls write and the fourth finds next
                                          // equal to the size and ends the stream.
                                          if (next == events->size()) {
                                            sink.done();
                                            return true;
                                          }
                                          const std::string& event = (*events)[next++];
                                          return sink.write(event.data(), event.size());
                                        });
}

void Serve(StandinState& state, ChatRelay* relay, const ApiCall& call, httplib::Response& response) {
  const nlohmann::json& request = call.body;
  if (!request.is_object()) return WriteError(response, 400, "the body must be a JSON object", "invalid_body");
  // A missing or non-text model becomes the empty string and is then normally refused below as not
  // found, not as a malformed body.
  const std::string model =
      request.contains("model") && request["model"].is_string() ? request["model"].get<std::string>() : "";
  bool listed = false;
  for (const ModelSpec& spec : state.models) listed = listed || spec.id == model;
  if (!listed) return WriteError(response, 404, "model not found: " + model, "model_not_found");
  // Passes on the body text as it was received, not a new dump of the parsed JSON. The model check
  // above comes first, so unlisted models never reach the upstream.
  if (relay != nullptr) return relay->Forward(call.http.body, response);

  const EchoReply reply = MakeEchoReply(request, state.clock->NowMs());
  // Only a JSON true selects streaming; "true" or 1 gets the whole completion. The type check
  // comes first because get<bool> throws on other kinds.
  if (request.contains("stream") && request["stream"].is_boolean() && request["stream"].get<bool>()) {
    StreamEcho(reply, response);
  } else {
    response.set_content(DumpJson(EchoCompletion(reply)), "application/json");
  }
}

}  // namespace

void AddChatRoute(RouteTable& routes, StandinState& state) {
  // Stays null without an upstream address, which is what sends Serve to the echo model. Otherwise
  // one relay is built here and shared by all requests.
  std::shared_ptr<ChatRelay> relay;
  if (!state.options.upstream_url.empty()) {
    relay = std::make_shared<ChatRelay>(state.options.upstream_url, state.options.upstream_key, state.stop, state.log);
  }
  // The state is captured by reference and must outlive the route, while the relay is kept alive
  // by the handler itself.
  routes.AddRaw(
      "POST", kChatPath, Access::kModelToken,
      [&state, relay](const ApiCall& call, httplib::Response& response) { Serve(state, relay.get(), call, response); });
}

}  // namespace dorvane::standin
