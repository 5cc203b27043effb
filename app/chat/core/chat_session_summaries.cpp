#include "chat/core/chat_session_summaries.h"

#include <algorithm>

#include <QPointer>

#include "backend/app_logger.h"
#include "backend/log_printer.h"
#include "backend/preferences.h"
#include "common/clock.h"

namespace dorvane {
namespace {

const QString kSummariesKey = QString::fromLatin1(ChatSessionSummariesNotifier::kPreferenceKey);

}  // namespace

ChatSessionSummariesNotifier::ChatSessionSummariesNotifier(Preferences& preferences, Clock& clock, QObject* parent)
    : QObject(parent), preferences_(preferences), saveTimer_(clock.createTimer()) {
  saveTimer_->setSingleShot(true);
  connect(saveTimer_.get(), &AppTimer::timeout, this, [this] { saveWhenLoaded(); });
  load();
}

ChatSessionSummariesNotifier::~ChatSessionSummariesNotifier() { dispose(); }

QCoro::Task<void> ChatSessionSummariesNotifier::load() {
  if (!load_) {
    load_ = Completion<void>();
    restore();
  }
  const Completion<void> done = *load_;
  co_await done;
}

QCoro::Task<void> ChatSessionSummariesNotifier::restore() {
  const Completion<void> done = *load_;
  try {
    const QString stored = preferences_.getString(kSummariesKey).value_or(QString());
    if (!stored.isEmpty()) {
      const Json list = parseJsonText(stored.toUtf8());
      ChatSessionSummaryMap restored;
      if (list.is_array()) {
        for (const Json& element : list) {
          if (std::optional<ChatSessionSummary> summary = ChatSessionSummary::fromJson(element)) {
            restored = restored.with(std::move(*summary));
          }
        }
      }
      if (!restored.isEmpty() && mounted_) {
        // Summaries upserted while the restore ran win over the stored ones.
        for (const ChatSessionSummary& summary : state_.values()) restored = restored.with(summary);
        publish(std::move(restored));
      }
    }
  } catch (...) {
    AppLogger::warning(QStringLiteral("[ChatSessionSummary] 读取持久化状态失败: ") + errorText(std::current_exception()));
  }
  loaded_ = true;
  Completion<void>(done).resolve();
  co_return;
}

void ChatSessionSummariesNotifier::upsert(ChatSessionSummary summary) {
  if (!mounted_) return;
  if (const ChatSessionSummary* held = state_.find(summary.sessionId); held && *held == summary) return;
  publish(state_.with(std::move(summary)));
  scheduleSave();
}

void ChatSessionSummariesNotifier::remove(const QString& sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty() || !mounted_ || !state_.find(id)) return;
  publish(state_.without(id));
  scheduleSave();
}

QCoro::Task<void> ChatSessionSummariesNotifier::flushPendingSave() {
  saveTimer_->stop();
  if (!loaded_ || !mounted_) co_return;
  co_await write();
}

QCoro::Task<void> ChatSessionSummariesNotifier::clear() {
  QPointer<ChatSessionSummariesNotifier> self(this);
  co_await load();
  if (!self) co_return;
  saveTimer_->stop();
  if (mounted_) publish(ChatSessionSummaryMap());
  try {
    co_await preferences_.remove(kSummariesKey);
  } catch (...) {
    AppLogger::warning(QStringLiteral("[ChatSessionSummary] 清除持久化状态失败: ") + errorText(std::current_exception()));
  }
}

void ChatSessionSummariesNotifier::dispose() {
  if (!mounted_) return;
  const bool pending = saveTimer_->isActive();
  saveTimer_->stop();
  if (pending && loaded_) write();
  mounted_ = false;
}

std::vector<ChatSessionSummary> ChatSessionSummariesNotifier::persistable(const ChatSessionSummaryMap& summaries) {
  std::vector<ChatSessionSummary> kept;
  for (const ChatSessionSummary& summary : summaries.values()) {
    if (summary.isPersistWorthy()) kept.push_back(summary);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ChatSessionSummary& a, const ChatSessionSummary& b) {
    if (!a.lastActivityAt || !b.lastActivityAt) return a.lastActivityAt.has_value() && !b.lastActivityAt.has_value();
    return *a.lastActivityAt > *b.lastActivityAt;
  });
  if (kept.size() > static_cast<size_t>(kStoredLimit)) kept.resize(kStoredLimit);
  return kept;
}

void ChatSessionSummariesNotifier::publish(ChatSessionSummaryMap next) {
  ChatSessionSummaryMap previous = std::exchange(state_, std::move(next));
  emit summariesChanged(previous, state_);
}

void ChatSessionSummariesNotifier::scheduleSave() { saveTimer_->start(kSaveDelay); }

QCoro::Task<void> ChatSessionSummariesNotifier::saveWhenLoaded() {
  QPointer<ChatSessionSummariesNotifier> self(this);
  co_await load();
  if (!self || !mounted_) co_return;
  co_await write();
}

QCoro::Task<void> ChatSessionSummariesNotifier::write() {
  // Everything is read before the first wait: the holder may be gone when the store answers.
  const std::vector<ChatSessionSummary> summaries = persistable(state_);
  Preferences& preferences = preferences_;
  try {
    if (summaries.empty()) {
      co_await preferences.remove(kSummariesKey);
    } else {
      Json list = Json::array();
      for (const ChatSessionSummary& summary : summaries) list.push_back(summary.toJson());
      co_await preferences.setString(kSummariesKey, dumpJsonText(list));
    }
  } catch (...) {
    AppLogger::warning(QStringLiteral("[ChatSessionSummary] 持久化状态失败: ") + errorText(std::current_exception()));
  }
}

}  // namespace dorvane
