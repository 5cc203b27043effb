#pragma once

// The test API under "/standin/" (outside the API root): tests read what the stand-in received, put answers,
// delays, statuses and redirects in place per path, seed the store, the experts and the users' orders and points
// flow, play the phone's part in QR logins, read SMS codes and change settings.
// Answers are plain JSON, never encrypted.

#include <httplib.h>

#include "standin_state.h"

namespace dorvane::standin {

inline constexpr std::string_view kTestApiRoot = "/standin/";

class TestApi {
 public:
  explicit TestApi(StandinState& state) : state_(state) {}

  void Serve(const httplib::Request& request, httplib::Response& response);

 private:
  void Requests(const httplib::Request& request, httplib::Response& response);
  void Overrides(const httplib::Request& request, httplib::Response& response);
  void Qr(const std::string& action, const httplib::Request& request, httplib::Response& response);
  void Config(const httplib::Request& request, httplib::Response& response);
  void Mcp(const httplib::Request& request, httplib::Response& response);
  void Detail(const httplib::Request& request, httplib::Response& response);
  void Store(const httplib::Request& request, httplib::Response& response);
  void OrderState(const httplib::Request& request, httplib::Response& response);
  void Experts(const httplib::Request& request, httplib::Response& response);
  void Uploads(const httplib::Request& request, httplib::Response& response);
  void Feedback(const httplib::Request& request, httplib::Response& response);
  // POST {"phone", "<records>": [...]}: the user's orders ("orders") or points flow ("flow").
  void SeedAccount(const std::string& records, const httplib::Request& request, httplib::Response& response);

  StandinState& state_;
};

// The test API's and the console's view of a QR code.
nlohmann::json QrCodeJson(const QrCode& code);

}  // namespace dorvane::standin
