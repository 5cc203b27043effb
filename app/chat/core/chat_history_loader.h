#pragma once

// Maps a session's normalised engine history to timeline entries in the shapes a live run produces, so loaded
// and live sessions look alike. Each user message opens a run ("history-run-1", "history-run-2", ...; what
// comes before the first is "history-run-0" without a round), and the whole list is merged once. A long
// conversation takes a while to map, so load() maps it on a pool thread and hands over the finished list.

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "conversation/chat_entry_list.h"
#include "engine_client/history_items.h"

namespace dorvane {

class EngineClient;

class ChatHistoryLoader {
 public:
  explicit ChatHistoryLoader(EngineClient& client) : client_(client) {}

  // The client's failure passes to the caller.
  QCoro::Task<ChatEntryList> load(QString sessionId);
  static ChatEntryList fromHistoryItems(const QList<BorvikHistoryItemPtr>& items);

 private:
  // A result card is built from its call's input, so a call shown as one takes its whole input when the history
  // gave it cut (kept cut when it cannot be read).
  QCoro::Task<void> readWholeCardInputs(QString sessionId, QList<BorvikHistoryItemPtr>& items);

  EngineClient& client_;
};

}  // namespace dorvane
