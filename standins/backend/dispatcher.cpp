#include "dispatcher.h"

#include <algorithm>
#include <chrono>

#include "api_wire.h"
#include "body_fields.h"
#include "envelope.h"
#include "json_text.h"

namespace dorvane::standin {
namespace {

constexpr size_t kRecordedTextLimit = 64 * 1024;
// A larger body is recorded by its size and its beginning only.
constexpr size_t kRecordedBodyLimit = 1024 * 1024;

// The added slash keeps a path that merely begins with the same letters from counting as below the
// root.
bool IsUnderApiRoot(const std::string& path) { return path.rfind(std::string(kApiRoot) + "/", 0) == 0; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The Host the client addressed, when it is a plain host and port; otherwise our own loopback address.
std::string SafeHost(const std::string& host, int local_port) {
  // The header is the client's text and ends up in base_url, so a value with a character such as
  // "/" or "@" is replaced as a whole. The brackets and colons allow IPv6 addresses and ports.
  bool plain = !host.empty() && host.size() <= 255;
  for (char c : host) {
    plain = plain &&
            (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']');
  }
  return plain ? host : "127.0.0.1:" + std::to_string(local_port);
}

// httplib adds the connection's addresses as headers; they were not sent by the client.
bool IsPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Keeps the scheme and hands on only the length of the rest: for "Bearer abc" that is "Bearer "
// plus RedactedText(3). Without a blank there is no scheme to tell apart, so the whole value is
// redacted.
std::string RedactedAuthorization(const std::string& value) {
  const size_t blank = value.find(' ');
  if (blank == std::string::npos) return RedactedText(value.size());
  return value.substr(0, blank) + " " + RedactedText(value.size() - blank - 1);
}

// Finds the code for the record and the log. "code" is tried before "status", and a value that is
// neither text nor number is passed over, so {"code": null, "status": 7} gives "7".
std::string CodeOf(const nlohmann::json& envelope) {
  if (!envelope.is_object()) return "";
  for (const char* key : {"code", "status"}) {
    if (!envelope.contains(key)) continue;
    const nlohmann::json& value = envelope[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
  }
  return "";
}

void WriteModelTokenRefusal(httplib::Response& response) {
  response.status = 401;
  response.set_content(DumpJson({{"error",
                                  {{"message", "invalid or expired model-access token"},
                                   {"type", "invalid_request_error"},
                                   {"code", "invalid_api_key"}}}}),
                       "application/json");
}

}  // namespace

// What is known about one request. It refers to the request instead of copying it, so it must not
// outlive the call to Serve that creates it.
struct Dispatcher::Exchange {
  explicit Exchange(const httplib::Request& http) : request(http) {}

  const httplib::Request& request;
  std::string host;
  bool production = true;
  bool encrypted_path = false;  // bodies of this request and its answer travel encrypted
  const Route* route = nullptr;
  bool other_method = false;
  DecodedBody body;
  std::string authorization;  // the header's value
  std::string bearer;         // its token
  std::optional<Session> session;
  bool model_token_valid = false;
  std::string base_url;
};

// Fills the exchange in order of dependence: the host decides on production, that and the route
// decide on encryption, and only then can the body be decoded. It refuses nothing; bad tokens and
// decoding errors are kept for Answer to judge, so that Record can show them too.
void Dispatcher::Examine(Exchange& exchange) const {
  const httplib::Request& request = exchange.request;
  exchange.host = request.get_header_value("Host");
  exchange.production = IsProductionHost(exchange.host);
  exchange.route = routes_.Find(request.method, request.path, &exchange.other_method);
  // The chat endpoint and the pages below the API root are not reached through the backend client, whose rule
  // this is.
  const bool client_call = exchange.route == nullptr || exchange.route->api;
  const bool sealed = exchange.route != nullptr && exchange.route->sealed_body;
  // Outside production nothing is encrypted. In production a route with sealed_body always is,
  // while other requests must be client calls below the API root on an encrypted path. An unknown
  // route counts as a client call, so its body is still decoded for the record.
  exchange.encrypted_path = exchange.production &&
                            (sealed || (client_call && IsUnderApiRoot(request.path) && IsEncryptedPath(request.target)));
  // httplib puts multipart content into request.files, so there is no single body to decode and
  // exchange.body keeps its defaults.
  if (!request.is_multipart_form_data()) {
    exchange.body = DecodeRequestBody(request.body, exchange.encrypted_path, state_.cipher);
  }
  exchange.authorization = request.get_header_value("Authorization");
  const size_t blank = exchange.authorization.find(' ');
  // The scheme is compared without regard to case. With another scheme or no blank the bearer
  // stays empty, and the request counts as having no session and no model token.
  if (blank != std::string::npos && EqualsIgnoreCase(exchange.authorization.substr(0, blank), kTokenType)) {
    exchange.bearer = exchange.authorization.substr(blank + 1);
  }
  if (!exchange.bearer.empty()) {
    // The token is tried as both kinds here; the route's access rule later decides which result
    // counts.
    exchange.session = state_.accounts.Validate(exchange.bearer);
    exchange.model_token_valid = state_.model_tokens.IsValid(exchange.bearer);
  }
  exchange.base_url = "http://" + SafeHost(exchange.host, request.local_port);
}

// Runs one request through all steps. The sequence number from Add ties the answer to its record
// afterwards.
void Dispatcher::Serve(const httplib::Request& request, httplib::Response& response) {
  Exchange exchange(request);
  Examine(exchange);
  // Estimates the text held by the record, using limits like those Record applies: up to 1 MiB for
  // the body and 64 KiB for each multipart part.
  size_t bytes = std::min(exchange.body.text.size(), kRecordedBodyLimit);
  for (const auto& [name, part] : request.files) bytes += std::min(part.content.size(), kRecordedTextLimit);
  const int64_t seq = state_.requests.Add(Record(exchange), bytes);
  std::string code;
  try {
    std::optional<Override> override = state_.overrides.Take(request.path);
    // A false result from WaitFor means the wait was cut short by the shutdown, so the request
    // ends with 503 instead of holding up the stop.
    if (override && override->delay_ms > 0 && !state_.stop.WaitFor(std::chrono::milliseconds(override->delay_ms))) {
      response.status = 503;
      response.set_content("stopping", "text/plain");
    } else if (override && override->answers) {
      AnswerOverride(exchange, *override, response);
      code = override->body ? CodeOf(*override->body) : "";
    } else {
      // Also reached with an override that has only a delay: after the wait, the request is
      // answered normally.
      code = Answer(exchange, response);
    }
  } catch (const std::exception& e) {
    state_.log->error("{} {} failed: {}", request.method, LogSafe(request.path, 200), LogSafe(e.what(), 500));
    // Starts from a fresh response, as the handler may have set headers or content before it
    // threw. The 500 answer is sent unencrypted, and `code` is still empty.
    response = httplib::Response();
    WriteJsonAnswer(response, 500, FailureEnvelope("500", "服务内部错误"), false, state_.cipher);
  }
  state_.requests.SetAnswer(seq, response.status, code);
  state_.log->info("{} {} -> {}{}{}", request.method, LogSafe(request.path, 200), response.status,
                   code.empty() ? "" : " " + LogSafe(code, 16), exchange.encrypted_path ? " (encrypted)" : "");
}

// Writes the answer and returns its code for the record, "" when there is none. The checks run in
// a fixed order: route, access, decryption, handler. An expired login with an undecryptable body
// therefore gets 403, not the decryption error. Refusals before the decryption check are sent
// unencrypted even on an encrypted path.
std::string Dispatcher::Answer(Exchange& exchange, httplib::Response& response) {
  const Route* route = exchange.route;
  if (route == nullptr) {
    const int status = exchange.other_method ? 405 : 404;
    WriteJsonAnswer(response, status,
                    FailureEnvelope(std::to_string(status), exchange.other_method ? "方法不允许" : "接口不存在"), false,
                    state_.cipher);
    return "";
  }
  if (route->access == Access::kLogin && !exchange.session) {
    WriteJsonAnswer(response, 403, ExpiredLoginBody(), false, state_.cipher);
    return "403";
  }
  if (route->access == Access::kModelToken && !exchange.model_token_valid) {
    WriteModelTokenRefusal(response);
    return "";
  }
  if (!exchange.body.error.empty()) {
    // A decryption failure is reported in the envelope with HTTP status 200, and is itself
    // encrypted when the path is.
    WriteJsonAnswer(response, 200, FailureEnvelope(code::kUndecryptable, "请求数据解密失败"), exchange.encrypted_path,
                    state_.cipher);
    return std::string(code::kUndecryptable);
  }
  // The call points into the exchange for its session, null when there is none, so a handler must
  // not keep it. The HTTP status starts at 200 and is read again after the handler has run.
  const ApiCall call{exchange.request, exchange.body.value, exchange.session ? &*exchange.session : nullptr,
                     exchange.base_url, 200};
  // A route without an api function writes its own response through raw, so no envelope,
  // encryption or code applies.
  if (!route->api) {
    route->raw(call, response);
    return "";
  }
  const nlohmann::json envelope = route->api(call);
  WriteJsonAnswer(response, call.http_status, envelope, exchange.encrypted_path, state_.cipher);
  // An HTTP 403 is recorded as "403" whatever code the envelope carries.
  return call.http_status == 403 ? "403" : CodeOf(envelope);
}

// Sends the first kind of body that is set: raw text, then nothing, then JSON. Raw text goes out
// exactly as scripted, without encryption even on an encrypted path.
void Dispatcher::AnswerOverride(const Exchange& exchange, const Override& override, httplib::Response& response) {
  response.status = override.status;
  if (!override.location.empty()) response.set_header("Location", override.location);
  if (override.raw_body) {
    response.set_content(*override.raw_body,
                         override.content_type.empty() ? "text/plain; charset=utf-8" : override.content_type);
    return;
  }
  if (!override.body) {
    response.set_content("", override.content_type.empty() ? "text/plain" : override.content_type);
    return;
  }
  // Only 2xx answers are encrypted, so an override with status 500 goes out as plain JSON.
  const bool encrypt = exchange.encrypted_path && override.status >= 200 && override.status < 300;
  WriteJsonAnswer(response, override.status, *override.body, encrypt, state_.cipher);
  if (!override.content_type.empty()) response.set_header("Content-Type", override.content_type);
}

// Describes the request as JSON for later inspection, before any answer exists. Fields such as
// userId, decryptError and multipart are present only when they apply.
nlohmann::json Dispatcher::Record(const Exchange& exchange) const {
  const httplib::Request& request = exchange.request;
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : request.headers) {
    if (IsPseudoHeader(name)) continue;
    headers[name] = EqualsIgnoreCase(name, "Authorization") ? RedactedAuthorization(value) : value;
  }
  // Validity is judged by the credential the route wants: a valid login token on a model route is
  // recorded as "invalid". The value "absent" means there was no Authorization header at all.
  const bool model_route = exchange.route != nullptr && exchange.route->access == Access::kModelToken;
  const bool valid = model_route ? exchange.model_token_valid : exchange.session.has_value();
  nlohmann::json record = {
      {"receivedAtMs", state_.clock->NowMs()},
      {"method", request.method},
      {"path", request.path},
      {"target", request.target},
      {"host", exchange.host},
      {"production", exchange.production},
      {"encryptedPath", exchange.encrypted_path},
      {"encrypted", exchange.body.encrypted},
      {"headers", std::move(headers)},
      {"auth", exchange.authorization.empty() ? "absent" : (valid ? "valid" : "invalid")},
      {"body", nullptr},
  };
  // A body of exactly 1 MiB is still recorded in full; one byte more leaves "body" null and keeps
  // the size and the first 64 KiB.
  if (exchange.body.text.size() <= kRecordedBodyLimit) {
    record["body"] = RedactCredentials(exchange.body.value);
  } else {
    record["bodySize"] = exchange.body.text.size();
    record["bodyText"] = exchange.body.text.substr(0, kRecordedTextLimit);
  }
  if (exchange.body.value.is_object()) {
    // The order in which the client wrote the body's keys (the recorded body itself is sorted).
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(exchange.body.text, nullptr, false);
    nlohmann::json keys = nlohmann::json::array();
    // Parsing without exceptions yields a discarded value on failure, which is not an object, so
    // the key list then stays empty.
    if (ordered.is_object()) {
      for (const auto& [key, value] : ordered.items()) keys.push_back(key);
      // The body as the client wrote it (decrypted, credentials redacted), so that tests can read the order of
      // nested keys too.
      if (!record.contains("bodyText")) record["bodyText"] = RedactCredentials(ordered).dump();
    }
    record["bodyKeys"] = std::move(keys);
  }
  if (exchange.session) record["userId"] = exchange.session->user_id;
  if (!exchange.body.error.empty()) record["decryptError"] = exchange.body.error;
  // Text that is not JSON would otherwise be lost from the record; an oversized body already has
  // its beginning there.
  if (!exchange.body.is_json && !exchange.body.text.empty() && !record.contains("bodyText")) {
    record["bodyText"] = exchange.body.text.substr(0, kRecordedTextLimit);
  }
  if (request.is_multipart_form_data()) {
    nlohmann::json fields = nlohmann::json::object();
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [name, part] : request.files) {
      // A part without a filename is an ordinary form field and keeps its text. For an uploaded
      // file only the description and size are recorded, not the content.
      if (part.filename.empty()) {
        fields[name] = part.content.substr(0, kRecordedTextLimit);
      } else {
        files.push_back({{"name", name},
                         {"filename", part.filename},
                         {"contentType", part.content_type},
                         {"size", part.content.size()}});
      }
    }
    record["multipart"] = {{"fields", std::move(fields)}, {"files", std::move(files)}};
  }
  return record;
}

}  // namespace dorvane::standin
