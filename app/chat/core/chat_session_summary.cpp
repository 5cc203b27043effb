#include "chat/core/chat_session_summary.h"

#include <algorithm>
#include <climits>

#include "conversation/chat_texts.h"

namespace dorvane {
namespace {

constexpr std::pair<ChatSidebarStatus, const char*> kStatusNames[] = {
    {ChatSidebarStatus::idle, "idle"},
    {ChatSidebarStatus::sending, "sending"},
    {ChatSidebarStatus::streaming, "streaming"},
    {ChatSidebarStatus::awaitingApproval, "awaitingApproval"},
    {ChatSidebarStatus::awaitingUserResponse, "awaitingUserResponse"},
    {ChatSidebarStatus::stopping, "stopping"},
    {ChatSidebarStatus::completed, "completed"},
    {ChatSidebarStatus::failed, "failed"},
};

// The largest time a date can hold here: 100,000,000 days either side of the epoch.
constexpr qint64 kLatestSummaryMilliseconds = 8'640'000'000'000'000;

std::optional<QString> trimmedText(const Json& element, const char* key) {
  std::optional<QString> text = optionalText(element, key, key);
  if (!text) return std::nullopt;
  *text = text->trimmed();
  if (text->isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

QString toString(ChatSidebarStatus status) {
  for (const auto& [value, name] : kStatusNames) {
    if (value == status) return QString::fromLatin1(name);
  }
  return {};
}

std::optional<ChatSidebarStatus> chatSidebarStatusNamed(const QString& name) {
  for (const auto& [value, known] : kStatusNames) {
    if (name == QLatin1String(known)) return value;
  }
  return std::nullopt;
}

Json ChatSessionSummary::toJson() const {
  Json json = Json::object();
  json["sessionId"] = utf8(sessionId);
  json["status"] = utf8(toString(status));
  json["unreadCount"] = unreadCount;
  if (workspaceDir) json["workspaceDir"] = utf8(*workspaceDir);
  if (lastActivityAt) json["lastActivityAt"] = lastActivityAt->toMSecsSinceEpoch();
  if (lastError) json["lastError"] = utf8(*lastError);
  return json;
}

std::optional<ChatSessionSummary> ChatSessionSummary::fromJson(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  ChatSessionSummary summary;
  summary.sessionId = optionalText(element, "sessionId", "sessionId").value_or(QString()).trimmed();
  if (summary.sessionId.isEmpty() || isDraftChatSessionKey(summary.sessionId)) return std::nullopt;
  const QString status = optionalText(element, "status", "status").value_or(QString()).trimmed();
  summary.status = chatSidebarStatusNamed(status).value_or(ChatSidebarStatus::completed);
  const Json& time = member(element, "lastActivityAt");
  if (time.is_number_integer()) {
    const bool beyond = time.is_number_unsigned() ? time.get<quint64>() > quint64(kLatestSummaryMilliseconds)
                                                  : time.get<qint64>() > kLatestSummaryMilliseconds;
    if (beyond) throw JsonTypeError("lastActivityAt: time out of range");
    const qint64 milliseconds = time.get<qint64>();
    if (milliseconds > 0) summary.lastActivityAt = QDateTime::fromMSecsSinceEpoch(milliseconds);
  }
  summary.workspaceDir = trimmedText(element, "workspaceDir");
  summary.lastError = trimmedText(element, "lastError");
  const Json& unread = member(element, "unreadCount");
  if (unread.is_number_integer()) summary.unreadCount = static_cast<int>(std::clamp<qint64>(unread.get<qint64>(), INT_MIN, INT_MAX));
  if (summary.isBusy()) {
    summary.status = ChatSidebarStatus::completed;
    summary.unreadCount = std::max(summary.unreadCount, 1);
  }
  return summary;
}

// ---- the map ------------------------------------------------------------------------------------------------

const ChatSessionSummary* ChatSessionSummaryMap::find(const QString& sessionId) const {
  if (!data_) return nullptr;
  const auto found = data_->index.constFind(sessionId);
  return found == data_->index.cend() ? nullptr : &data_->items[*found];
}

const std::vector<ChatSessionSummary>& ChatSessionSummaryMap::values() const {
  static const std::vector<ChatSessionSummary> none;
  return data_ ? data_->items : none;
}

ChatSessionSummaryMap ChatSessionSummaryMap::of(std::vector<ChatSessionSummary> items) {
  auto data = std::make_shared<Data>();
  data->items = std::move(items);
  for (int i = 0; i < static_cast<int>(data->items.size()); ++i) data->index.insert(data->items[i].sessionId, i);
  ChatSessionSummaryMap map;
  map.data_ = std::move(data);
  return map;
}

ChatSessionSummaryMap ChatSessionSummaryMap::with(ChatSessionSummary summary) const {
  std::vector<ChatSessionSummary> items = values();
  if (data_) {
    if (const auto found = data_->index.constFind(summary.sessionId); found != data_->index.cend()) {
      items[*found] = std::move(summary);
      return of(std::move(items));
    }
  }
  items.push_back(std::move(summary));
  return of(std::move(items));
}

ChatSessionSummaryMap ChatSessionSummaryMap::without(const QString& sessionId) const {
  std::vector<ChatSessionSummary> items;
  for (const ChatSessionSummary& summary : values()) {
    if (summary.sessionId != sessionId) items.push_back(summary);
  }
  return of(std::move(items));
}

}  // namespace dorvane
