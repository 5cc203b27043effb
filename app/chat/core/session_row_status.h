#pragma once

// What a conversation row shows at its end: a spinner while a run is in flight, a dot for unread replies, a
// red dot for unread replies of a failed run. The sidebar's history and the case group share the rule.
#include <QObject>

namespace dorvane {

struct ChatSessionSummary;

class ChatSessionRow {
  Q_GADGET

 public:
  enum class Status { none, streaming, unread, error };
  Q_ENUM(Status)
};

using ChatSessionRowStatus = ChatSessionRow::Status;

// None without a summary; streaming while busy (unread entries or not); else error or unread when entries are
// unseen, by whether the run failed; a failed run whose replies were seen shows nothing.
ChatSessionRowStatus sessionRowStatus(const ChatSessionSummary* summary);

}  // namespace dorvane
