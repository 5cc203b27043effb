#pragma once

// The real engine library behind a BorvikClient, as the tests that run it end to end start it: HOME names the
// test's home folder while this lives, the client (identifier "test-app") starts at <home>/.vellomir with its
// database there, and one model provider answers at a chat-completions server of the test.
//
//   RealEngine engine_{path("home"), clock_};
//   ASSERT_TRUE(engine_.start(QString::fromStdString(server_.BaseUrl())));   // in SetUp
//   EXPECT_TRUE(engine_.shutDown());                                         // in TearDown
#include <memory>

#include <gtest/gtest.h>

#include <QString>

#include "engine_client/borvik_client.h"
#include "engine_client/configuration_records.h"
#include "testing/temporary_home.h"

namespace dorvane {

class Clock;

namespace testing {

// A provider at `baseUrl` (key "k") with one text model "m1", named "M1", with a context window of 128000 and at
// most 8192 tokens out.
BorvikModelProvider oneModelProvider(const QString& baseUrl);

class RealEngine {
 public:
  // Points HOME at `home` (and creates the folder) and makes the client with `clock`; nothing is started yet.
  RealEngine(const QString& home, Clock& clock);
  // Shuts the client down if that has not been done, then puts HOME back.
  ~RealEngine();
  RealEngine(const RealEngine&) = delete;
  RealEngine& operator=(const RealEngine&) = delete;

  // Until shutDown.
  BorvikClient& client() { return *client_; }

  // Initializes the client at <home>/.vellomir (database <home>/.vellomir/app.db), then gives it
  // oneModelProvider(baseUrl).
  ::testing::AssertionResult start(const QString& baseUrl);
  // Shuts the client down and destroys it; whether every engine worker thread has then ended.
  bool shutDown();

 private:
  QString home_;
  TemporaryHome temporaryHome_;
  std::unique_ptr<BorvikClient> client_;
};

}  // namespace testing
}  // namespace dorvane
