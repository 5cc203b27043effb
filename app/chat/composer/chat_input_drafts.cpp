/*
 * Keeps the unsent input of the logged-in user in memory and merges it into a preference value
 * shared by all users. Loading binds the user id and restores that user's draft; upsert and remove
 * are ignored until then. Each accepted change restarts a timer, whose timeout runs save(), which
 * reads the stored object again, replaces this user's entry and writes it back. The two flush
 * methods stop the timer and save directly. The in-memory map holds at most one entry, under the
 * draft key.
 */
#include "chat/composer/chat_input_drafts.h"

#include <QFileInfo>
#include <QPointer>

#include "backend/app_logger.h"
#include "backend/log_printer.h"
#include "backend/preferences.h"
#include "conversation/chat_texts.h"
#include "common/clock.h"

namespace dorvane {
namespace {

const QString kDraftsKey = QString::fromLatin1(ChatInputDraftsNotifier::kPreferenceKey);
const QString kDraftKey = QString::fromLatin1(kDraftSessionKey);

// A stored draft: an object whose "text" is a string (or absent); none when it is no draft or empty.
std::optional<ChatInputDraft> readDraft(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  ChatInputDraft draft;
  const Json& text = member(value, "text");
  if (!text.is_null() && !text.is_string()) return std::nullopt;
  if (text.is_string()) draft.text = fromUtf8(text.get<std::string>());
  const Json& attachments = member(value, "attachments");
  if (attachments.is_array()) {
    for (const Json& path : attachments) {
      // A null is skipped before textOf sees it, and blank paths are dropped below, so one bad
      // element does not cost the whole draft.
      if (path.is_null()) continue;
      const QString trimmed = textOf(path).trimmed();
      if (!trimmed.isEmpty()) draft.attachments.append(trimmed);
    }
  }
  if (draft.isEmpty()) return std::nullopt;
  return draft;
}

// Writes both members even when empty, so a draft with text alone is stored with "attachments":[].
Json draftJson(const ChatInputDraft& draft) {
  Json json = Json::object();
  json["text"] = utf8(draft.text);
  json["attachments"] = toJson(draft.attachments);
  return json;
}

}  // namespace

ChatInputDraft ChatInputDraft::withExistingAttachments() const {
  QStringList kept;
  bool dropped = false;
  for (const QString& path : attachments) {
    const QString trimmed = path.trimmed();
    // A blank path counts as dropped, and so does a link whose target is missing, because
    // QFileInfo::exists follows links.
    if (!trimmed.isEmpty() && QFileInfo::exists(trimmed)) {
      kept.append(trimmed);
    } else {
      dropped = true;
    }
  }
  if (!dropped) return *this;
  return ChatInputDraft{text, kept};
}

ChatInputDraftsNotifier::ChatInputDraftsNotifier(Preferences& preferences, Clock& clock, QObject* parent)
    : QObject(parent), preferences_(preferences), saveTimer_(clock.createTimer()) {
  saveTimer_->setSingleShot(true);
  // The returned task is let go: a QCoro task starts at once and runs on without its handle. No
  // caller sees a failed write, so save() catches and logs it.
  connect(saveTimer_.get(), &AppTimer::timeout, this, [this] { save(); });
}

ChatInputDraftsNotifier::~ChatInputDraftsNotifier() { mounted_ = false; }

QCoro::Task<void> ChatInputDraftsNotifier::loadForCurrentUser() {
  if (!load_) {
    // Set before restore() starts, so that later callers find it and wait for the same load
    // instead of starting a second one.
    load_ = Completion<void>();
    restore(*load_);
  }
  // A copy, because flushAndDetach() may reset load_ while this call is waiting.
  const Completion<void> done = *load_;
  co_await done;
}

QCoro::Task<void> ChatInputDraftsNotifier::restore(Completion<void> done) {
  userId_ = chatUserIdOf(preferences_.getString(QStringLiteral("user_info")).value_or(QString()));
  try {
    const QString stored = preferences_.getString(kDraftsKey).value_or(QString());
    if (userId_ && !stored.isEmpty()) {
      const Json all = parseJsonText(stored.toUtf8());
      const Json& drafts = member(all, utf8(*userId_).c_str());
      if (all.is_object() && drafts.is_object()) {
        if (std::optional<ChatInputDraft> draft = restoredDraft(drafts); draft && mounted_) {
          QMap<QString, ChatInputDraft> next{{kDraftKey, *draft}};
          // Input typed before the restore finished wins.
          if (state_.contains(kDraftKey)) next.insert(kDraftKey, state_.value(kDraftKey));
          replaceState(std::move(next));
        }
      }
    }
  } catch (...) {
    AppLogger::warning(QStringLiteral("[ChatInputDraft] 读取失败: ") + errorText(std::current_exception()));
  }
  // Reached after a failed read too, so that waiters are released and later saves can go ahead.
  // The flag is set before resolving, so a resumed waiter already sees it.
  loaded_ = true;
  done.resolve();
  co_return;
}

// Tries the draft key first, then the other keys in turn. If "__draft__" holds only blanks and a
// deleted file, a usable entry under "older" is taken instead.
std::optional<ChatInputDraft> ChatInputDraftsNotifier::restoredDraft(const Json& drafts) const {
  auto usable = [](const Json& value) -> std::optional<ChatInputDraft> {
    std::optional<ChatInputDraft> draft = readDraft(value);
    if (!draft) return std::nullopt;
    // Emptiness is tested again after the missing files are gone: a draft made only of such files
    // has nothing left to restore.
    ChatInputDraft existing = draft->withExistingAttachments();
    if (existing.isEmpty()) return std::nullopt;
    return existing;
  };
  if (auto draft = usable(member(drafts, kDraftSessionKey))) return draft;
  // An older version stored drafts under other keys: the first usable one becomes the draft.
  for (const auto& [key, value] : drafts.items()) {
    if (key == kDraftSessionKey) continue;
    if (auto draft = usable(value)) return draft;
  }
  return std::nullopt;
}

std::optional<ChatInputDraft> ChatInputDraftsNotifier::getDraft(const QString& key) const {
  const QString trimmed = key.trimmed();
  if (trimmed.isEmpty() || !state_.contains(trimmed)) return std::nullopt;
  // The files are checked at each read; the entry in state_ keeps its paths unchanged.
  return state_.value(trimmed).withExistingAttachments();
}

void ChatInputDraftsNotifier::upsert(const QString& key, const ChatInputDraft& draft) {
  if (!userId_ || key.trimmed() != kDraftKey) return;
  const ChatInputDraft existing = draft.withExistingAttachments();
  if (existing.isEmpty()) {
    // Goes through remove() so that the stored entry is cleared as well, and no save is scheduled
    // when there was no draft.
    remove(key);
    return;
  }
  replaceState({{kDraftKey, existing}});
  scheduleSave();
}

void ChatInputDraftsNotifier::remove(const QString& key) {
  if (key.trimmed() != kDraftKey || !state_.contains(kDraftKey)) return;
  replaceState({});
  scheduleSave();
}

QCoro::Task<void> ChatInputDraftsNotifier::flushPendingSave() {
  saveTimer_->stop();
  co_await save();
}

QCoro::Task<void> ChatInputDraftsNotifier::flushAndDetach() {
  QPointer<ChatInputDraftsNotifier> self(this);
  // Stopped first, or the pending timeout would write the same state a second time.
  saveTimer_->stop();
  co_await save();
  // The holder may be deleted while the save is suspended, so no member is touched before this
  // check. The user and the map are cleared only after the save, which needs both.
  if (!self) co_return;
  userId_.reset();
  // Lets the next loadForCurrentUser() start a new restore for whoever is logged in then.
  load_.reset();
  loaded_ = false;
  if (mounted_) replaceState({});
}

void ChatInputDraftsNotifier::replaceState(QMap<QString, ChatInputDraft> next) {
  state_ = std::move(next);
}

void ChatInputDraftsNotifier::scheduleSave() { saveTimer_->start(kSaveDelay); }

QCoro::Task<void> ChatInputDraftsNotifier::save() {
  QPointer<ChatInputDraftsNotifier> self(this);
  const QString userId = userId_.value_or(QString()).trimmed();
  if (userId.isEmpty()) co_return;
  // Saving before the restore would find an empty map and erase the user's stored draft.
  if (!loaded_) {
    co_await loadForCurrentUser();
    if (!self) co_return;
  }
  // Starts from what is stored, so the other users' entries are written back as they were. A
  // stored value that is no object is replaced.
  Json all = Json::object();
  const QString stored = preferences_.getString(kDraftsKey).value_or(QString());
  if (!stored.isEmpty()) {
    try {
      Json decoded = parseJsonText(stored.toUtf8());
      if (decoded.is_object()) all = std::move(decoded);
    } catch (...) {
      // Nothing in it can be kept: the value is written anew.
      AppLogger::warning(QStringLiteral("[ChatInputDraft] 已存草稿无法解析，将被覆盖: ") +
                         errorText(std::current_exception()));
    }
  }
  Json mine = Json::object();
  for (auto it = state_.cbegin(); it != state_.cend(); ++it) {
    if (!it.value().text.trimmed().isEmpty() || !it.value().attachments.isEmpty()) {
      mine[utf8(it.key())] = draftJson(it.value());
    }
  }
  if (mine.empty()) {
    // No empty object is left behind for the user; when no other user has an entry either, the
    // whole key is removed below.
    all.erase(utf8(userId));
  } else {
    all[utf8(userId)] = std::move(mine);
  }
  // Taken before the write suspends: this object may be gone when it resumes, so nothing from here
  // on uses a member.
  Preferences& preferences = preferences_;
  try {
    if (all.empty()) {
      co_await preferences.remove(kDraftsKey);
    } else {
      co_await preferences.setString(kDraftsKey, dumpJsonText(all));
    }
  } catch (...) {
    AppLogger::warning(QStringLiteral("[ChatInputDraft] 写入失败: ") + errorText(std::current_exception()));
  }
}

}  // namespace dorvane
