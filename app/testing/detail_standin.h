#pragma once

// The stand-in backend in this process with a logged-in backend client, for the tests of the result cards' detail
// views and requests (their test program links the stand-in). The stand-in reads its time from the client's
// virtual clock, so the arrival times of the requests it records follow VirtualClock::advance().
//
//   testing::DetailStandin standin;                        // "localhost": plain bodies
//   standin.script({{"kind", "caseSearch"}, {"id", "t1"}, {"statuses", {"RUNNING", "SUCCEEDED"}}});
//   CardServices services({..., .request = &standin.request(), ...});
//   ...
//   Json sent = standin.requests(ResultCardDetailApi::kCaseSearchPath);  // [{"body", "receivedAtMs"}, ...]
//
// Header only: only programs that link dorvane_standin_backend include it.
#include <atomic>
#include <memory>
#include <string>

#include <QString>

#include <backend_server.h>
#include <spdlog/sinks/null_sink.h>

#include <gtest/gtest.h>

#include "backend/json_text.h"
#include "backend/request.h"
#include "testing/backend_harness.h"

namespace dorvane::testing {

class DetailStandin {
 public:
  enum class Wire { plain, encrypted };

  // Starts the stand-in on a free port, and a backend client addressing it as "localhost" (plain bodies) or as
  // "127.0.0.1" (a production client: the detail paths travel encrypted), logged in.
  explicit DetailStandin(Wire wire = Wire::plain) {
    standin::StandinOptions options;
    options.aes_key = aesKey_.toStdString();
    options.sms_key = smsKey_.toStdString();
    server_ = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()),
        clock_);
    port_ = server_->Start(0);
    const char* host = wire == Wire::encrypted ? "127.0.0.1" : "localhost";
    backend_ = std::make_unique<BackendHarness>(BackendHarnessOptions{
        .apiBaseUrl = QStringLiteral("http://%1:%2/lawyer/").arg(QLatin1String(host)).arg(port_),
        .aesKey = aesKey_,
        .smsKey = smsKey_});
    clock_->follow(&backend_->clock);
    backend_->start();
    logIn();
  }
  ~DetailStandin() {
    clock_->follow(nullptr);
    backend_.reset();
    server_->Stop();
  }
  DetailStandin(const DetailStandin&) = delete;
  DetailStandin& operator=(const DetailStandin&) = delete;

  BackendHarness& backend() { return *backend_; }
  Request& request() { return backend_->services->request(); }
  VirtualClock& clock() { return backend_->clock; }
  standin::StandinState& state() { return server_->state(); }

  // Puts a detail script in place (the forms are in standins/backend/detail_scripts.h); a bad one fails the test.
  void script(const Json& description) {
    const std::string error = state().details.Set(nlohmann::json::parse(description.dump()));
    EXPECT_EQ(error, "") << description.dump();
  }
  // Answers the next `times` requests of `path` (below the API root, e.g. "/lawCaseSearch/caseDetailSearch") with
  // `status` and `body` (encrypted where the path's answers are); -1: until removed.
  void overrideAnswer(const QString& path, const Json& body, int status = 200, int times = -1) {
    standin::Override answer;
    answer.path = "/lawyer" + path.toStdString();
    answer.answers = true;
    answer.status = status;
    answer.body = nlohmann::json::parse(body.dump());
    answer.remaining = times;
    state().overrides.Set(answer);
  }
  // The requests of `path` (below the API root) the stand-in received, oldest first: each with its decrypted
  // "body" and "receivedAtMs" (the client's virtual time).
  Json requests(const QString& path) const {
    const nlohmann::json found = server_->state().requests.Query(0, "/lawyer" + path.toStdString())["requests"];
    return Json::parse(found.dump());
  }
  // Just the bodies, their keys in the order the client wrote them, without "timeStamp", oldest first.
  Json requestBodies(const QString& path) const {
    Json bodies = Json::array();
    for (const Json& record : requests(path)) {
      const Json& sent = record["body"];
      if (!sent.is_object() || !record.contains("bodyKeys")) {
        bodies.push_back(sent);
        continue;
      }
      Json body = Json::object();
      for (const Json& key : record["bodyKeys"]) {
        const std::string name = key.get<std::string>();
        if (name != "timeStamp" && sent.contains(name)) body[name] = sent[name];
      }
      bodies.push_back(std::move(body));
    }
    return bodies;
  }
  void clearRequests() { state().requests.Clear(); }
  // Ends every login, so that the next call answers HTTP 403.
  void expireLogins() { state().accounts.RevokeAll(); }

  // The virtual time the stand-in stamps a request with that arrives now.
  static constexpr int64_t kEpochMs = 1'767'600'000'000;

 private:
  // The stand-in's clock: the epoch above plus the virtual clock's steady time, read on the server thread. The
  // test thread moves the virtual clock only inside VirtualClock::advance(), and requests are served while it
  // waits in the event loop for their answers.
  class FollowingClock final : public standin::Clock {
   public:
    void follow(const VirtualClock* clock) { clock_.store(clock); }
    int64_t NowMs() const override {
      const VirtualClock* clock = clock_.load();
      return kEpochMs + (clock ? clock->steadyTime().count() : 0);
    }

   private:
    std::atomic<const VirtualClock*> clock_{nullptr};
  };

  void logIn() {
    const standin::Session session = state().accounts.Login("13800138000");
    backend_->storeLogin(QString::fromLatin1(standin::kTokenType.data(), int(standin::kTokenType.size())),
                         QString::fromStdString(session.token));
  }

  QByteArray aesKey_ = randomKey(16);
  QByteArray smsKey_ = randomKey(27);
  std::shared_ptr<FollowingClock> clock_ = std::make_shared<FollowingClock>();
  std::unique_ptr<standin::BackendServer> server_;
  int port_ = 0;
  std::unique_ptr<BackendHarness> backend_;
};

}  // namespace dorvane::testing
