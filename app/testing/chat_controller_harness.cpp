/*
 * Makes chat session controllers over the fake engine and the virtual clock, and keeps what they
 * publish for the test to inspect. make() hooks the promotion callback and the state signal to the
 * harness's vectors, which all its controllers share; send() drives one message through the event
 * loop, and entries() turns the current timeline into comparable text.
 */
#include "testing/chat_controller_harness.h"

#include "testing/task_runner.h"

namespace dorvane::testing {

ChatControllerHarness::ChatControllerHarness() = default;

// Surrounding blanks are dropped: " m1 " gives "openai-compatible/m1", and a blank id gives a null
// string rather than a bare prefix.
QString ChatControllerHarness::modelReference(const QString& modelId) {
  const QString id = modelId.trimmed();
  return id.isEmpty() ? QString() : QStringLiteral("openai-compatible/") + id;
}

std::shared_ptr<ChatSessionController> ChatControllerHarness::make(Made made) {
  ChatSessionController::Services services{&engine, &clock, &ChatControllerHarness::modelReference, nullptr};
  ChatSessionController::Options options;
  options.sessionRef = made.sessionRef;
  options.isDraft = made.isDraft;
  options.config = made.config;
  options.silentAuthRefresher = made.refresher;
  // Both lambdas capture the harness itself, so a controller must not promote or publish once the
  // harness is gone.
  options.onSessionPromoted = [this](const QString& oldRef, const QString& newId) {
    promotions.emplace_back(oldRef, newId);
    callsAtPromotion.push_back(static_cast<int>(engine.calls().size()));
  };
  auto controller = ChatSessionController::create(services, std::move(options));
  QObject::connect(controller.get(), &ChatSessionController::stateChanged,
                   [this](const ChatSessionStatePtr&, const ChatSessionStatePtr& state) { states.push_back(state); });
  return controller;
}

ChatSendResult ChatControllerHarness::send(ChatSessionController& controller, const QString& text) {
  const auto outcome = runTask(controller.sendMessage(text, {BorvikContentBlock::textBlock(text)}, {}, {}));
  return outcome.finished && !outcome.failed() ? outcome.value() : ChatSendResult{false, QStringLiteral("(not finished)")};
}

QStringList ChatControllerHarness::entries(const ChatSessionController& controller) const {
  return describeEntries(controller.state()->entries);
}

}  // namespace dorvane::testing
