#include "test_api.h"

#include <charconv>

#include "body_fields.h"
#include "json_text.h"

namespace dorvane::standin {
namespace {

void Reply(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(DumpJson(body), "application/json; charset=utf-8");
}

// Returns nothing, like Reply, so that handlers can write the answer and leave in one return
// statement.
void Fail(httplib::Response& response, int status, const std::string& error) {
  Reply(response, status, {{"error", error}});
}

// The body as a JSON object; an empty body is an empty object. None (and a 400 written) otherwise.
std::optional<nlohmann::json> ObjectBody(const httplib::Request& request, httplib::Response& response) {
  // Lets a POST without a body reach its handler, which then reports the fields it misses in its
  // own words.
  if (request.body.empty()) return nlohmann::json::object();
  std::optional<nlohmann::json> body = ParseJson(request.body);
  if (!body || !body->is_object()) {
    Fail(response, 400, "the body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

// A missing or unreadable "since" counts as 0, as from_chars leaves the value alone when it fails
// or overflows. It stops at the first character that is no digit, so "12x" gives 12.
int64_t SinceParameter(const httplib::Request& request) {
  const std::string text = request.get_param_value("since");
  int64_t since = 0;
  std::from_chars(text.data(), text.data() + text.size(), since);
  return since;
}

}  // namespace

// Used for the list and for the answers to a change, so a test sees a code in the same form in
// both.
nlohmann::json QrCodeJson(const QrCode& code) {
  return {{"webQrCode", code.id},
          {"status", QrStatusText(code.status)},
          {"userPhone", code.phone},
          {"expiresAtMs", code.expires_at_ms},
          {"used", code.used}};
}

void TestApi::Serve(const httplib::Request& request, httplib::Response& response) {
  // The path must begin with the root: "/standin/store" becomes "store". substr would throw on a
  // path shorter than the root.
  const std::string name = request.path.substr(kTestApiRoot.size());
  const std::string& method = request.method;
  // The names compared without a method go to handlers that answer 405 themselves. The entries
  // further down test the method too, so a wrong one falls through to the 404 at the end: PUT on
  // "store" gives 405, GET on "reset" gives 404.
  if (name == "requests") return Requests(request, response);
  if (name == "overrides") return Overrides(request, response);
  if (name == "config") return Config(request, response);
  if (name == "mcp") return Mcp(request, response);
  if (name == "detail") return Detail(request, response);
  if (name == "store") return Store(request, response);
  if (name == "experts") return Experts(request, response);
  if (name == "uploads") return Uploads(request, response);
  if (name == "feedback") return Feedback(request, response);
  if (name == "accounts/orders" && method == "POST") return SeedAccount("orders", request, response);
  // The path says "points", but the list is expected under "flow" in the body.
  if (name == "accounts/points" && method == "POST") return SeedAccount("flow", request, response);
  if (name == "sms" && method == "GET") {
    const std::string phone = request.get_param_value("phone");
    nlohmann::json codes = nlohmann::json::array();
    for (const SmsCode& code : state_.sms.Pending()) {
      // Without a "phone" parameter all pending codes are listed.
      if (!phone.empty() && code.phone != phone) continue;
      codes.push_back({{"phone", code.phone},
                       {"code", code.code},
                       {"expiresAtMs", code.expires_at_ms},
                       {"attemptsLeft", code.attempts_left}});
    }
    return Reply(response, 200, {{"codes", std::move(codes)}});
  }
  if (name == "qr" && method == "GET") {
    nlohmann::json codes = nlohmann::json::array();
    for (const QrCode& code : state_.qr.List()) codes.push_back(QrCodeJson(code));
    return Reply(response, 200, {{"codes", std::move(codes)}});
  }
  // "qr/scan" passes on "scan"; Qr itself refuses actions it does not know.
  if (name.rfind("qr/", 0) == 0 && method == "POST") return Qr(name.substr(3), request, response);
  // Revokes login and model tokens together and reports how many of each.
  if (name == "tokens/revoke" && method == "POST") {
    const size_t logins = state_.accounts.RevokeAll();
    const size_t models = state_.model_tokens.RevokeAll();
    state_.log->info("test API: all tokens revoked");
    return Reply(response, 200, {{"loginTokens", logins}, {"modelTokens", models}});
  }
  if (name == "orders/state" && method == "POST") return OrderState(request, response);
  // Returns the store and the experts to their samples and empties the other parts named here.
  // Accounts, settings, tokens, SMS codes and QR codes are not touched. The parts are cleared one
  // after another, not as one step, so a request running meanwhile may see some of them already
  // reset.
  if (name == "reset" && method == "POST") {
    state_.overrides.Clear();
    state_.requests.Clear();
    state_.mcp.Clear();
    state_.details.Clear();
    state_.store.Reset();
    state_.experts.Reset();
    state_.uploads.Clear();
    state_.feedback.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  Fail(response, 404, "unknown test endpoint: " + method + " " + request.path);
}

// {"orderId", "state"}: the order's new state; "PAY_SUCCESS" makes its user a member.
void TestApi::OrderState(const httplib::Request& request, httplib::Response& response) {
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  const std::string order_id = TextField(*body, "orderId");
  const std::string state = TextField(*body, "state");
  // Only presence is checked here; the state's text is passed on as it came.
  if (order_id.empty() || state.empty()) return Fail(response, 400, "orderId and state are needed");
  // The time comes from the shared clock, so a clock handed to the state at construction governs
  // orders too.
  std::optional<nlohmann::json> order = state_.accounts.SetOrderState(order_id, state, state_.clock->NowMs());
  if (!order) return Fail(response, 404, "no such order");
  state_.log->info("test API: order {} is {}", order_id, state);
  Reply(response, 200, {{"order", std::move(*order)}});
}

void TestApi::Requests(const httplib::Request& request, httplib::Response& response) {
  if (request.method == "GET") {
    // Without parameters this asks from 0 with an empty path.
    return Reply(response, 200, state_.requests.Query(SinceParameter(request), request.get_param_value("path")));
  }
  if (request.method == "DELETE") {
    state_.requests.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  Fail(response, 405, "GET or DELETE");
}

// GET: the received files (no bytes); GET with "key": that file's bytes as they came; DELETE: forget them all.
void TestApi::Uploads(const httplib::Request& request, httplib::Response& response) {
  // Must come before the plain GET below, which would otherwise answer with the list and ignore
  // the key.
  if (request.method == "GET" && request.has_param("key")) {
    // An upload may have been cleared or the key may be wrong; both end in the 404.
    std::optional<std::string> content = state_.uploads.Content(request.get_param_value("key"));
    if (!content) return Fail(response, 404, "no upload with that key");
    response.status = 200;
    response.set_content(std::move(*content), "application/octet-stream");
    return;
  }
  if (request.method == "GET") return Reply(response, 200, state_.uploads.List());
  if (request.method == "DELETE") {
    state_.uploads.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  Fail(response, 405, "GET or DELETE");
}

// GET: the submissions and the seeded records; POST {"records": [...]}: the records every user's list starts
// with; DELETE: forget both.
void TestApi::Feedback(const httplib::Request& request, httplib::Response& response) {
  // The GET answer covers both what users submitted and what tests seeded.
  if (request.method == "GET") return Reply(response, 200, state_.feedback.Dump());
  if (request.method == "DELETE") {
    state_.feedback.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  if (request.method != "POST") return Fail(response, 405, "GET, POST or DELETE");
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  // contains goes first because operator[] on this non-const object would add a missing "records"
  // as null.
  if (!body->contains("records") || !(*body)["records"].is_array()) return Fail(response, 400, "records: a list");
  state_.feedback.Seed((*body)["records"]);
  Reply(response, 200, {{"ok", true}});
}

void TestApi::Overrides(const httplib::Request& request, httplib::Response& response) {
  if (request.method == "GET") return Reply(response, 200, state_.overrides.List());
  if (request.method == "DELETE") {
    // Tests for the parameter's presence, not its content, so "?path=" tries to remove an override
    // with an empty path and does not clear them all.
    if (request.has_param("path")) {
      return Reply(response, 200,
                   {{"ok", true}, {"removed", state_.overrides.Remove(request.get_param_value("path"))}});
    }
    state_.overrides.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  if (request.method != "POST") return Fail(response, 405, "GET, POST or DELETE");
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  // Parsed into a local value first, so a description with an error never reaches the active
  // overrides.
  Override override;
  if (std::string error = Override::FromJson(*body, override); !error.empty()) return Fail(response, 400, error);
  state_.overrides.Set(override);
  // Echoes the override as it was parsed, so a test can see how its description was understood.
  Reply(response, 200, {{"ok", true}, {"override", override.ToJson()}});
}

void TestApi::Mcp(const httplib::Request& request, httplib::Response& response) {
  if (request.method == "GET") return Reply(response, 200, state_.mcp.List());
  if (request.method == "DELETE") {
    state_.mcp.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  if (request.method != "POST") return Fail(response, 405, "GET, POST or DELETE");
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  // One body supplies both the service's name and its script; FromJson fills the two, and Set
  // stores the script under that name.
  std::string service;
  McpScript script;
  if (std::string error = McpScript::FromJson(*body, service, script); !error.empty()) {
    return Fail(response, 400, error);
  }
  state_.mcp.Set(service, script);
  Reply(response, 200, {{"ok", true}, {"service", service}, {"script", script.ToJson()}});
}

void TestApi::Detail(const httplib::Request& request, httplib::Response& response) {
  if (request.method == "GET") return Reply(response, 200, state_.details.List());
  if (request.method == "DELETE") {
    state_.details.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  if (request.method != "POST") return Fail(response, 405, "GET, POST or DELETE");
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  // The checks are left to Set, whose error text becomes the 400; an empty text means it was
  // accepted.
  if (std::string error = state_.details.Set(*body); !error.empty()) return Fail(response, 400, error);
  Reply(response, 200, {{"ok", true}});
}

void TestApi::Store(const httplib::Request& request, httplib::Response& response) {
  if (request.method == "GET") return Reply(response, 200, state_.store.List());
  // Goes further than its name: deleting the store also forgets the uploads and the feedback. A
  // test that still needs those must read them first.
  if (request.method == "DELETE") {
    state_.store.Reset();
    state_.uploads.Clear();
    state_.feedback.Clear();
    return Reply(response, 200, {{"ok", true}});
  }
  if (request.method != "POST") return Fail(response, 405, "GET, POST or DELETE");
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  // A refused description leaves the earlier store content in place.
  if (std::string error = state_.store.Seed(*body); !error.empty()) return Fail(response, 400, error);
  Reply(response, 200, {{"ok", true}});
}

// `records` is both the body's key for the list and the choice of what to seed: "orders" or, from
// the points endpoint, "flow". A further kind would need its own branch below, since anything but
// "orders" is seeded as points.
void TestApi::SeedAccount(const std::string& records, const httplib::Request& request,
                          httplib::Response& response) {
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  const std::string phone = TextField(*body, "phone");
  if (phone.empty()) return Fail(response, 400, "phone is required");
  // find does not add the key when it is missing, and the end check must come before the iterator
  // is read.
  const auto list = body->find(records);
  if (list == body->end() || !list->is_array()) return Fail(response, 400, records + " must be a list");
  if (records == "orders") {
    state_.accounts.SeedOrders(phone, *list);
  } else {
    state_.accounts.SeedPointsFlow(phone, *list);
  }
  state_.log->info("test API: {} {} seeded for {}", list->size(), records, phone);
  Reply(response, 200, {{"ok", true}, {"count", list->size()}});
}

void TestApi::Qr(const std::string& action, const httplib::Request& request, httplib::Response& response) {
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  // An empty id is not refused here but passed to the QR logins; the 404 text below tells that
  // case from an unknown id.
  const std::string id = TextField(*body, "webQrCode");
  // Filled by the call that makes the change, and read below for kDone and kNotPending only.
  QrCode changed;
  QrLogins::Change result;
  if (action == "scan") {
    result = state_.qr.Scan(id, &changed);
  } else if (action == "confirm") {
    const std::string phone = TextField(*body, "userPhone");
    // Checked before Confirm, so a confirmation without a phone leaves the code as it was.
    if (phone.empty()) return Fail(response, 400, "userPhone is required");
    result = state_.qr.Confirm(id, phone, &changed);
  } else if (action == "cancel") {
    result = state_.qr.Cancel(id, &changed);
  } else if (action == "expire") {
    result = state_.qr.Expire(id, &changed);
  } else {
    // Returning here also means that `result` has been set on every path that reaches the switch.
    return Fail(response, 404, "unknown QR action: " + action);
  }
  // Each case writes its own answer and there is no default, so a new Change value needs a case
  // here or the request would end without a reply.
  switch (result) {
    case QrLogins::Change::kDone:
      state_.log->info("test API: QR code {} {}", changed.id, action);
      return Reply(response, 200, {{"ok", true}, {"code", QrCodeJson(changed)}});
    case QrLogins::Change::kUnknown:
      return Fail(response, 404, id.empty() ? "no pending QR code" : "unknown QR code");
    case QrLogins::Change::kNotPending:
      // The 409 carries the code's present state, so a test can see why the change was refused.
      return Reply(response, 409, {{"error", "the QR code is no longer pending"}, {"code", QrCodeJson(changed)}});
  }
}

// A successful POST runs on into the GET answer and so returns the settings now in effect.
void TestApi::Config(const httplib::Request& request, httplib::Response& response) {
  if (request.method == "POST") {
    std::optional<nlohmann::json> body = ObjectBody(request, response);
    if (!body) return;
    if (std::string error = state_.settings.Apply(*body); !error.empty()) return Fail(response, 400, error);
  } else if (request.method != "GET") {
    return Fail(response, 405, "GET or POST");
  }
  // One copy serves the whole answer, so the version, the package's file name and its hash belong
  // together even if another request changes the settings meanwhile.
  const Settings settings = state_.settings.Get();
  nlohmann::json answer = SettingsStore::ToJson(settings);
  // The package depends on the version and the size, so changing either through this endpoint is
  // reflected in the name and hash reported here.
  const auto package = state_.updates.Current(settings.latest_version, settings.update_size);
  answer["updateFileName"] = package->file_name;
  answer["updateSha256"] = package->sha256;
  Reply(response, 200, answer);
}

void TestApi::Experts(const httplib::Request& request, httplib::Response& response) {
  if (request.method == "GET") return Reply(response, 200, state_.experts.List());
  if (request.method == "DELETE") {
    // Brings back the experts' starting content and, unlike deleting the store, touches nothing
    // else.
    state_.experts.Reset();
    return Reply(response, 200, {{"ok", true}});
  }
  if (request.method != "POST") return Fail(response, 405, "GET, POST or DELETE");
  std::optional<nlohmann::json> body = ObjectBody(request, response);
  if (!body) return;
  // As with the store, the catalog judges the description and its error text is handed to the
  // test.
  if (std::string error = state_.experts.Seed(*body); !error.empty()) return Fail(response, 400, error);
  Reply(response, 200, {{"ok", true}});
}

}  // namespace dorvane::standin
