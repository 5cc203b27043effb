#pragma once

// What the user typed (and attached) in a chat that has not been sent yet, kept across screens, logout and
// restarts: in memory under the draft key "__draft__", and in the preferences under "chat_input_drafts_v1" as
// one object per user id, written 400 ms after the last change. Writing one user's drafts keeps the others'.
#include <chrono>
#include <memory>
#include <optional>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "backend/json_text.h"
#include "common/completion.h"

namespace dorvane {

class AppTimer;
class Clock;
class Preferences;

struct ChatInputDraft {
  QString text;             // as typed
  QStringList attachments;  // absolute paths, in the order attached

  // No text but blanks and no attachment.
  bool isEmpty() const { return text.trimmed().isEmpty() && attachments.isEmpty(); }
  // Only the attachments that name something existing (links followed), trimmed; the draft itself when none
  // was dropped.
  ChatInputDraft withExistingAttachments() const;
  bool operator==(const ChatInputDraft&) const = default;
};

class ChatInputDraftsNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr char kPreferenceKey[] = "chat_input_drafts_v1";
  static constexpr std::chrono::milliseconds kSaveDelay{400};

  ChatInputDraftsNotifier(Preferences& preferences, Clock& clock, QObject* parent = nullptr);
  ~ChatInputDraftsNotifier() override;

  const QMap<QString, ChatInputDraft>& drafts() const { return state_; }
  const std::optional<QString>& userId() const { return userId_; }

  // Binds the holder to the user logged in now and restores that user's draft: started by the first call
  // (after creation or flushAndDetach), the same operation afterwards.
  QCoro::Task<void> loadForCurrentUser();
  // The stored draft of the trimmed key with missing attachments dropped; none for a blank key or none stored.
  std::optional<ChatInputDraft> getDraft(const QString& key) const;
  // Only the draft key "__draft__" is kept, and only once the user is known; an empty draft removes it.
  void upsert(const QString& key, const ChatInputDraft& draft);
  void remove(const QString& key);
  // Saves now (at exit).
  QCoro::Task<void> flushPendingSave();
  // Saves now, then forgets the user and empties the map (at logout).
  QCoro::Task<void> flushAndDetach();

 private:
  QCoro::Task<void> restore(Completion<void> done);
  std::optional<ChatInputDraft> restoredDraft(const Json& drafts) const;
  void replaceState(QMap<QString, ChatInputDraft> next);
  void scheduleSave();
  QCoro::Task<void> save();

  Preferences& preferences_;
  std::unique_ptr<AppTimer> saveTimer_;
  QMap<QString, ChatInputDraft> state_;
  std::optional<QString> userId_;
  std::optional<Completion<void>> load_;
  bool loaded_ = false;
  bool mounted_ = true;
};

}  // namespace dorvane
