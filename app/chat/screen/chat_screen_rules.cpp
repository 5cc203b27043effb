/*
 * Each function here works from its arguments alone and keeps nothing between calls, so the screen
 * can ask again whenever its state changes. The title and the retry text fall through from the
 * most specific source to a fixed fallback. Key handling returns an action for the caller to carry
 * out. Unusable user information counts as no membership.
 */
#include "chat/screen/chat_screen_rules.h"

#include <nlohmann/json.hpp>

#include "chat/core/chat_session_controller.h"
#include "conversation/chat_texts.h"
#include "timeline/chat_layout_metrics.h"

namespace dorvane {

QString chatSessionTitle(const QString& sessionId, const QList<ChatHistorySession>& history,
                         const ChatEntryList& entries) {
  const QString id = sessionId.trimmed();
  for (const ChatHistorySession& session : history) {
    // A match ends the search even when the stored title is blank: label() then supplies its
    // placeholder, and the user messages are not consulted.
    if (session.sessionId.trimmed() == id) return session.label();
  }
  for (const ChatEntryPtr& entry : entries) {
    const auto* user = entry->as<UserMessageEntry>();
    if (!user) continue;
    const QString name = ChatSessionController::initialDisplayName(user->text);
    if (!name.isEmpty()) return name;
  }
  return sessionId;
}

QString retryRunMessage(const std::optional<QString>& error, const QString& modelLabel) {
  // The limit signal is tested before the label, so this text wins whichever model is selected.
  if (error && isToolCallLimitSignal(*error)) {
    return QStringLiteral("本次回复的工具调用过多，已停止执行。请缩小任务范围后重试。");
  }
  const QString label = modelLabel.trimmed();
  return label.isEmpty() ? QStringLiteral("模型错误，请切换模型或重试。")
                         : QStringLiteral("模型 ") + label + QStringLiteral(" 错误，请切换模型或重试。");
}

ChatScreenKeyAction chatScreenKeyAction(const ChatKeyPress& press, bool active, bool searchOpen, bool replaying) {
  if (press.isRelease) return ChatScreenKeyAction::none;
  // The screen's own keys come first; the replay host's bindings see what the screen left.
  if (active) {
    if (press.key == Qt::Key_F && press.command()) return ChatScreenKeyAction::openSearch;
    if (searchOpen && press.key == Qt::Key_Escape) return ChatScreenKeyAction::closeSearch;
    if (searchOpen && press.key == Qt::Key_Return) {
      return press.shift ? ChatScreenKeyAction::previousMatch : ChatScreenKeyAction::nextMatch;
    }
  }
  if (press.key == Qt::Key_R && press.command() && press.shift) return ChatScreenKeyAction::toggleReplay;
  // Escape gets here on an active screen once search is closed, so with both running the first
  // press closes search and the second stops the replay.
  if (press.key == Qt::Key_Escape && replaying) return ChatScreenKeyAction::stopReplay;
  return ChatScreenKeyAction::none;
}

bool isMemberFromUserInfo(const QString& userInfoJson) {
  if (userInfoJson.trimmed().isEmpty()) return false;
  try {
    const nlohmann::json info = nlohmann::json::parse(userInfoJson.toStdString());
    // The order matters: operator[] on a const object requires the key to exist, so contains() has
    // to run first.
    if (!info.is_object() || !info.contains("data") || !info["data"].is_object()) return false;
    const nlohmann::json& data = info["data"];
    if (!data.contains("member")) return false;
    const nlohmann::json& member = data["member"];
    if (member.is_boolean()) return member.get<bool>();
    if (member.is_number()) return member.get<double>() != 0;
    if (member.is_string()) {
      const QString text = QString::fromStdString(member.get<std::string>()).toLower();
      return text == QLatin1String("true") || text == QLatin1String("1");
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<double> coarseScrollTarget(const ChatEntryList& entries, const QString& entryId, double minExtent,
                                         double maxExtent) {
  int index = -1;
  int visible = 0;
  for (const ChatEntryPtr& entry : entries) {
    if (!isChatTimelineEntryVisible(*entry)) continue;
    if (entry->id == entryId) index = visible;
    ++visible;
  }
  if (index < 0) return std::nullopt;
  // With three visible entries and a range of 0 to 900, index 1 gives 900 * 1 / 2 = 450. A single
  // visible entry would divide by zero, hence minExtent.
  const double target = visible == 1 ? minExtent : minExtent + (maxExtent - minExtent) * index / (visible - 1);
  return std::clamp(target, minExtent, maxExtent);
}

}  // namespace dorvane
