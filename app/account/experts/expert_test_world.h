#pragma once

// The expert tests' world: the stand-in backend in this process with a logged-in client on a virtual clock, HOME
// pointed at a temporary folder, the expert API and repository over them, and a recording tracker.
//
// Header only: the account tests link the stand-in.
#include <chrono>
#include <string>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "account/experts/expert_api.h"
#include "account/experts/expert_repository.h"
#include "backend/backend_services.h"
#include "testing/detail_standin.h"
#include "testing/fake_event_tracker.h"
#include "testing/temporary_home.h"

namespace dorvane::testing {

class ExpertWorld {
 public:
  static constexpr char kProxyPath[] = "/lawyer/fileStorage/s3/download";

  explicit ExpertWorld(DetailStandin::Wire wire = DetailStandin::Wire::plain) : standin(wire) {}

  // "http://<host>:<port>" as the client addresses the stand-in.
  QString base() {
    const QUrl api(standin.request().env().apiBaseUrl());
    return QStringLiteral("http://%1:%2").arg(api.host()).arg(api.port());
  }
  QString fileUrl(const QString& name) { return base() + QStringLiteral("/experts/files/") + name; }
  static std::string filePath(const QString& name) { return "/experts/files/" + name.toStdString(); }

  // Seeds the stand-in's catalogue (the forms are in standins/backend/expert_catalog.h).
  void seed(const nlohmann::json& description) { EXPECT_EQ(standin.state().experts.Seed(description), ""); }
  void seedFile(const std::string& name, const std::string& text) { seed({{"files", {{name, {{"text", text}}}}}}); }
  // Answers the next requests of `path` (below the server root) with `status` and `body` as it stands.
  void answer(const std::string& path, int status, std::string body, int64_t delayMs = 0) {
    standin::Override override;
    override.path = path;
    override.answers = true;
    override.status = status;
    override.raw_body = std::move(body);
    override.delay_ms = delayMs;
    standin.state().overrides.Set(override);
  }
  // Holds the stand-in's own answer of `path` back until the test ends.
  void stall(const std::string& path) {
    standin::Override override;
    override.path = path;
    override.delay_ms = 600000;
    standin.state().overrides.Set(override);
  }
  nlohmann::json received(const std::string& path) { return standin.state().requests.Query(0, path)["requests"]; }
  // Whether a download's client has seen its request go out: its receive window (two minutes from now) is the
  // timer that runs instead of its connect limit. The stand-in has the request before the client hears that it
  // left, which it does on its network thread.
  bool receiveWindowRuns() {
    return standin.clock().hasTimerDueAt(standin.clock().steadyTime() + std::chrono::minutes(2));
  }

  QString roleFile(const QString& folder, const QString& file) const {
    return QDir(home.path()).filePath(QStringLiteral(".vellomir/experts/") + folder + u'/' + file);
  }

  DetailStandin standin;
  QTemporaryDir home;
  TemporaryHome homeVariable{home.path()};
  FakeEventTracker tracker;
  ExpertApi api{standin.request(), standin.backend().services->preferences(), standin.clock()};
  ExpertRepository repository{api, &tracker};
};

}  // namespace dorvane::testing
