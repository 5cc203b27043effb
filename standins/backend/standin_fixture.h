#pragma once

// What the stand-in's tests share: a running stand-in on a free loopback port with per-run random keys and a
// hand-set clock, clients that address it as production ("127.0.0.1") or not ("localhost"), and the client side
// of the wire rules.

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

#include "backend_server.h"
#include "body_cipher.h"
#include "envelope.h"
#include "json_text.h"
#include "secure_random.h"
#include "sms_signature.h"

namespace dorvane::standin::testing {

inline constexpr int64_t kStartMs = 1'750'000'000'000;  // a fixed moment for the hand-set clock
inline constexpr const char* kPhone = "13800138000";     // the phone number the tests log in with

// Keeps every log line; read under the sink's own lock, since server threads write while tests read.
class CapturingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

// Keys made fresh for every test, as the application's tests do.
struct RunKeys {
  std::string aes = RandomHex(8);  // 16 characters
  std::string sms = RandomHex(14).substr(0, 27);
};

// The answer of one call as the client sees it after the wire rules.
struct Answer {
  int status = 0;
  std::string raw;      // the body as it came
  nlohmann::json json;  // decrypted and parsed when it could be, else null
  std::string content_type;
};

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(StandinOptions{}); }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  void StartServer(StandinOptions options) {
    if (server_) server_->Stop();
    options.aes_key = keys_.aes;
    options.sms_key = keys_.sms;
    log_sink_ = std::make_shared<CapturingSink>();
    auto log = std::make_shared<spdlog::logger>("standin-test", log_sink_);
    log->set_level(spdlog::level::debug);
    server_ = std::make_unique<BackendServer>(std::move(options), log, clock_);
    port_ = server_->Start(0);
  }

  StandinState& state() { return server_->state(); }
  std::string log_text() const { return log_sink_->Text(); }
  std::string host(bool production) const { return (production ? "127.0.0.1:" : "localhost:") + std::to_string(port_); }

  // A client connected to 127.0.0.1 that names `host(production)` as the Host it addressed.
  std::unique_ptr<httplib::Client> Client(bool production) const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_default_headers({{"Host", host(production)}});
    client->set_read_timeout(10);
    return client;
  }

  // Posts `body` to the API path `path` (below "/lawyer") as the application does: with "timeStamp", encrypted
  // on an encrypted path of a production host, and the answer decrypted the same way.
  Answer Call(const std::string& path, nlohmann::json body = nlohmann::json::object(), bool production = false,
              const std::string& token = "") const {
    const std::string full = std::string(kApiRoot) + path;
    const bool encrypt = production && IsEncryptedPath(full);
    if (body.is_object()) body["timeStamp"] = kStartMs;
    std::string text = DumpJson(body);
    if (encrypt) text = DumpJson({{"requestData", BodyCipher(keys_.aes).Encrypt(text)}});
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto result = Client(production)->Post(full, headers, text, "application/json");
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.raw = result->body;
    answer.content_type = result->get_header_value("Content-Type");
    std::string plain = result->body;
    if (encrypt && answer.status == 200) {
      try {
        plain = BodyCipher(keys_.aes).Decrypt(result->body);
      } catch (const CipherError&) {
        return answer;
      }
    }
    answer.json = ParseJson(plain).value_or(nullptr);
    return answer;
  }

  // The test API.
  nlohmann::json TestGet(const std::string& path) const {
    auto result = Client(false)->Get("/standin/" + path);
    return result ? ParseJson(result->body).value_or(nullptr) : nullptr;
  }
  httplib::Result TestPost(const std::string& path, const nlohmann::json& body) const {
    return Client(false)->Post("/standin/" + path, DumpJson(body), "application/json");
  }

  // Sends a signed SMS request for `phone` and returns the code the stand-in issued.
  std::string SendSms(const std::string& phone, bool production = false) {
    const int64_t now = clock_->NowMs();
    Answer answer = Call("/vellomir/digitalUser/sendSms",
                         {{"userPhone", phone},
                          {"clientId", kDesktopClientId},
                          {"clientTimestamp", now},
                          {"clientSign", SignSmsRequest(keys_.sms, kDesktopClientId, phone, now)}},
                         production);
    EXPECT_EQ(answer.json.value("code", ""), code::kSuccess) << answer.raw;
    nlohmann::json codes = TestGet("sms?phone=" + phone)["codes"];
    return codes.empty() ? "" : codes[0]["code"].get<std::string>();
  }

  // Logs `phone` in by SMS and returns the login token.
  std::string LogIn(const std::string& phone) {
    const std::string code = SendSms(phone);
    Answer answer = Call("/digitalUser/checkLogin", {{"userPhone", phone}, {"verificationCode", code}});
    return answer.json["data"].value("token", "");
  }

  RunKeys keys_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStartMs);
  std::shared_ptr<CapturingSink> log_sink_;
  std::unique_ptr<BackendServer> server_;
  int port_ = 0;
};

}  // namespace dorvane::standin::testing
