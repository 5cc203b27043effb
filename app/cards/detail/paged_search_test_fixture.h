#pragma once

// The services a card controller takes, over a virtual clock and recording fakes, for tests of the paged
// panels without a screen.
#include <QTemporaryDir>

#include "cards/card_services.h"
#include "testing/card_test_services.h"
#include "testing/fake_event_tracker.h"
#include "testing/log_capture.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

// The card test services with a recording tracker and the application log captured.
struct PagedSearchServices {
  explicit PagedSearchServices(Request* request = nullptr, Clock* clockToUse = nullptr)
      : usedClock(clockToUse ? *clockToUse : clock),
        card(usedClock, request),
        log(dir.path(), usedClock),
        services(CardServices::Ports{.clock = usedClock,
                                     .opener = card.opener,
                                     .messages = card.messages,
                                     .clipboard = card.clipboard,
                                     .frames = card.frames,
                                     .sidebar = card.sidebar,
                                     .workspace = card.workspace,
                                     .request = request,
                                     .tracker = &tracker}) {}

  VirtualClock clock;
  Clock& usedClock;
  QTemporaryDir dir;
  CardTestServices card;
  FakeEventTracker tracker;
  LogCapture log;
  CardServices services;
};

}  // namespace dorvane::testing

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/backend_services.h"
#include "backend/request.h"
#include "testing/backend_harness.h"
#include "testing/scripted_backend.h"

namespace dorvane::testing {

// A logged-in backend client against a scripted server whose search paths answer what the test's function
// returns for each request (the request's body and how many requests that path had before it), with the card
// services over the client's virtual clock.
class PagedSearchBackend {
 public:
  using Answer = std::function<ScriptedBackend::Reply(const nlohmann::json& body, int call)>;

  PagedSearchBackend() : backend({.apiBaseUrl = server.baseUrl(QStringLiteral("localhost"))}) {
    backend.start();
    backend.storeLogin(QStringLiteral("Bearer"), QStringLiteral("test-token"));
    env = std::make_unique<PagedSearchServices>(&backend.services->request(), &backend.clock);
  }

  // Where the server sees a path of the client (below its API root).
  static std::string served(const std::string& path) { return "/lawyer" + path; }

  void answer(const std::string& path, Answer answer) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.setHandler(served(path), [answer = std::move(answer), calls](const ScriptedBackend::Received& received) {
      return answer(nlohmann::json::parse(received.body, nullptr, false), (*calls)++);
    });
  }
  // The bodies that arrived at `path`, in order.
  std::vector<nlohmann::ordered_json> bodies(const std::string& path) const {
    std::vector<nlohmann::ordered_json> found;
    for (const auto& received : server.received(served(path))) {
      found.push_back(nlohmann::ordered_json::parse(received.body));
    }
    return found;
  }
  size_t count(const std::string& path) const { return server.receivedCount(served(path)); }
  // A {"code": "10000", "success": true, "data": data} answer.
  static ScriptedBackend::Reply ok(const nlohmann::json& data) {
    return {.body = nlohmann::json{{"code", "10000"}, {"success", true}, {"data", data}}.dump()};
  }

  ScriptedBackend server;
  BackendHarness backend;
  std::unique_ptr<PagedSearchServices> env;
};

}  // namespace dorvane::testing

#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane::testing {

// One paged panel rendered in a sidebar-sized window with the card services and its task identifier.
inline std::unique_ptr<RenderedScreen> showPagedPanel(const QString& type, const char* idProperty, const QString& id,
                                                      CardServices& services, QSize size = {420, 760}) {
  auto screen = RenderedScreen::load(type, {.size = size,
                                            .properties = {{QStringLiteral("services"), QVariant::fromValue(&services)},
                                                           {QString::fromLatin1(idProperty), id}}});
  processEvents();
  return screen;
}

// Waits until the panel's controller shows `view` (and any loading has ended), then for a frame.
inline bool waitForPanelView(RenderedScreen& screen, const QString& controllerName, const QString& view) {
  QObject* controller = screen.find(controllerName);
  if (!controller) return false;
  const bool reached = waitUntil([&] {
    return controller->property("view").toString() == view && !controller->property("loadingMore").toBool() &&
           (view == QStringLiteral("firstLoading") || !controller->property("loading").toBool());
  });
  screen.waitForFrame();
  return reached;
}

}  // namespace dorvane::testing
