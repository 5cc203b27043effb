#pragma once

// The history replay around a chat screen: whether a replay may start, the keep-or-stop rule when the screen's
// inputs change, and the entry lookup of the timeline.
#include <functional>
#include <optional>

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "conversation/chat_entry_list.h"
#include "timeline/chat_expanded_state.h"

namespace dorvane {

class ChatHistoryReplayController;

// The first entry of the list with the id; none when absent. Lookups are keyed by the list's identity.
ChatEntryPtr chatEntryById(const ChatEntryList& entries, const QString& id);

class ChatReplayHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isReplaying READ isReplaying NOTIFY changed)
  Q_PROPERTY(bool canReplay READ canReplay NOTIFY changed)
  Q_PROPERTY(QString actionTooltip READ actionTooltip NOTIFY changed)

 public:
  struct Inputs {
    QString sessionId;
    ChatEntryList entries;
    bool busy = false;
    bool active = false;
    bool operator==(const Inputs& other) const {
      return sessionId == other.sessionId && entries.isSameAs(other.entries) && busy == other.busy &&
             active == other.active;
    }
  };
  // Opens the confirmation; true when confirmed.
  using Confirm = std::function<QCoro::Task<bool>()>;

  ChatReplayHost(ChatHistoryReplayController& controller, Confirm confirm, std::function<void()> beforeStart,
                 QObject* parent = nullptr);

  bool isReplaying() const;
  bool canReplay() const { return inputs_.active && !inputs_.busy && !inputs_.entries.isEmpty(); }
  bool asking() const { return asking_; }
  QString actionTooltip() const;
  // The entries the timeline shows: the revealed ones while replaying.
  ChatEntryList shownEntries() const;

  // Keeps a running replay only for the same session, active, not busy, and the very same entries list.
  void setInputs(Inputs inputs);
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void stop();

 signals:
  void changed();

 private:
  QCoro::Task<void> requestReplay();

  ChatHistoryReplayController& controller_;
  Confirm confirm_;
  std::function<void()> beforeStart_;
  Inputs inputs_;
  bool asking_ = false;
};

}  // namespace dorvane
