#pragma once

// A chat session controller over the scripted engine client and a virtual clock, with every published state
// recorded and the application log captured.
//
//   ChatControllerHarness h;
//   auto controller = h.make(QStringLiteral("s-1"));
//   h.engine.deliverStreamEvent(h.events("s-1").text(QStringLiteral("Hi")));
#include <memory>
#include <utility>
#include <vector>

#include <QTemporaryDir>

#include "chat/core/chat_session_controller.h"
#include "testing/chat_test_support.h"
#include "testing/fake_engine_client.h"
#include "testing/log_capture.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

class ChatControllerHarness {
 public:
  ChatControllerHarness();

  struct Made {
    QString sessionRef;
    bool isDraft = false;
    ChatSessionController::SilentAuthRefresher refresher = nullptr;
    ChatSessionConfig config = ChatSessionConfig{QStringLiteral("m1")};
  };
  // The controller; its states are recorded in `states`, its promotions in `promotions`.
  std::shared_ptr<ChatSessionController> make(Made made);
  std::shared_ptr<ChatSessionController> make(const QString& sessionRef) { return make(Made{sessionRef}); }

  // "openai-compatible/<id>", as the application builds model references.
  static QString modelReference(const QString& modelId);

  // Sends "text" as one text block and waits for the send to complete.
  ChatSendResult send(ChatSessionController& controller, const QString& text);
  QStringList entries(const ChatSessionController& controller) const;

  VirtualClock clock;
  FakeEngineClient engine;
  QTemporaryDir dir;
  LogCapture log{dir.path(), clock};
  std::vector<ChatSessionStatePtr> states;
  std::vector<std::pair<QString, QString>> promotions;
  // How many engine calls had been made when each promotion happened.
  std::vector<int> callsAtPromotion;
};

}  // namespace dorvane::testing
