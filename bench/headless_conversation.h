#pragma once

// A conversation carried on without a view, for the benchmarks that make the conversations they then open.
#include <QString>

#include <chrono>

#include "app_bench_util.h"
#include "chat/core/chat_session_controller.h"
#include "common/clock.h"
#include "engine_client/borvik_client.h"
#include "testing/task_runner.h"

namespace dorvane::bench {

// Sends one message through a controller without a view, `modelReference` giving the engine's name of a model, and
// runs until its run has ended; false when it did not end within ten minutes.
inline bool converseToEnd(BorvikClient& client, const QString& sessionId, const QString& work, const QString& text,
                          QString (*modelReference)(const QString&)) {
  using namespace std::chrono_literals;
  ChatSessionController::Options options;
  options.sessionRef = sessionId;
  options.isDraft = false;
  options.config = {QStringLiteral("m1"), std::nullopt, std::nullopt, work};
  auto controller = ChatSessionController::create({&client, &systemClock(), modelReference, nullptr}, options);
  dorvane::testing::RunningTask<ChatSendResult> sending(
      controller->sendMessage(text, {BorvikContentBlock::textBlock(text)}, {}, {}));
  return runUntil([&] { return sending.finished() && controller->state()->runState.status == RunStatus::idle; }, 600s);
}

}  // namespace dorvane::bench
