#pragma once

// What the session lists know of a session without its screen: whether a run is in flight, how many entries
// the user has not seen, whether the last run failed, when it was last active. Stored in the preferences as
// one JSON object per summary (keys in a fixed order).
#include <optional>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QString>

#include "backend/json_text.h"

namespace dorvane {

enum class ChatSidebarStatus { idle, sending, streaming, awaitingApproval, awaitingUserResponse, stopping, completed, failed };

// The member's name, as stored ("awaitingApproval", ...).
QString toString(ChatSidebarStatus status);
std::optional<ChatSidebarStatus> chatSidebarStatusNamed(const QString& name);
constexpr bool isBusy(ChatSidebarStatus status) {
  return status != ChatSidebarStatus::idle && status != ChatSidebarStatus::completed &&
         status != ChatSidebarStatus::failed;
}

struct ChatSessionSummary {
  QString sessionId;
  ChatSidebarStatus status = ChatSidebarStatus::idle;
  std::optional<QString> workspaceDir{};
  std::optional<QDateTime> lastActivityAt{};
  int unreadCount = 0;
  std::optional<QString> lastError{};

  bool isBusy() const { return dorvane::isBusy(status); }
  // Only these are stored: a summary neither busy nor unread is not worth keeping across a restart.
  bool isPersistWorthy() const { return unreadCount >= 1 || isBusy(); }

  // "sessionId", "status", "unreadCount", then "workspaceDir", "lastActivityAt" (milliseconds since the epoch)
  // and "lastError" when present.
  Json toJson() const;
  // None for an element that is no summary (not an object, a blank or draft id). A value of the wrong type in a
  // known key, or a time out of range, throws JsonTypeError: the whole stored list is then unreadable. A summary
  // stored while busy (the application ended mid-run) comes back completed with at least one unread entry.
  static std::optional<ChatSessionSummary> fromJson(const Json& element);

  bool operator==(const ChatSessionSummary&) const = default;
};

// Summaries by session id in insertion order: a new id goes last, a known id keeps its place. Immutable; the
// changes return a new map.
class ChatSessionSummaryMap {
 public:
  int size() const { return data_ ? static_cast<int>(data_->items.size()) : 0; }
  bool isEmpty() const { return size() == 0; }
  const ChatSessionSummary* find(const QString& sessionId) const;
  const std::vector<ChatSessionSummary>& values() const;

  ChatSessionSummaryMap with(ChatSessionSummary summary) const;
  ChatSessionSummaryMap without(const QString& sessionId) const;

  bool isSameAs(const ChatSessionSummaryMap& other) const { return data_ == other.data_; }
  bool operator==(const ChatSessionSummaryMap& other) const { return values() == other.values(); }

 private:
  struct Data {
    std::vector<ChatSessionSummary> items;
    QHash<QString, int> index;
  };
  static ChatSessionSummaryMap of(std::vector<ChatSessionSummary> items);

  std::shared_ptr<const Data> data_;
};

}  // namespace dorvane
