/*
 * Keeps the expert list, the recent ids and the draft hand-over, and signals their changes. A
 * refresh marks the list as loading and starts a detached fetch, whose result counts only while
 * its generation is still the newest. Recent ids are read once, in the constructor; each later
 * addition changes memory first and then writes the whole list to the preferences.
 */
#include "account/experts/expert_holders.h"

#include <QPointer>

#include "backend/json_text.h"
#include "backend/preferences.h"
#include "common/error_text.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

// Takes the preferences and the text as its own parameters, so a write still running does not
// depend on the holders.
QCoro::Task<void> storeIgnoringFailure(Preferences* preferences, QString text) {
  try {
    auto storing = preferences->setString(QString::fromLatin1(ExpertHolders::kRecentKey), std::move(text));
    co_await storing;
  } catch (...) {
    // The list in memory stays; the next addition stores it again.
  }
}

}  // namespace

ExpertHolders::ExpertHolders(QObject* parent) : ExpertHolders(Options{}, parent) {}

ExpertHolders::ExpertHolders(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  loadRecent();
}

ExpertHolders::~ExpertHolders() = default;

void ExpertHolders::loadRecent() {
  if (!options_.preferences) return;
  const QString stored = options_.preferences->getString(QString::fromLatin1(kRecentKey)).value_or(QString());
  if (stored.isEmpty()) return;
  // With exceptions off, malformed text gives a discarded value, which is no array and so ends at
  // the next check with the recent list left empty.
  const Json decoded = Json::parse(stored.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (!decoded.is_array()) return;
  QStringList ids;
  // Duplicates are kept as stored; addRecent() removes only those of the id it adds.
  for (const Json& element : decoded) {
    const QString id = textOf(element).trimmed();
    if (!id.isEmpty()) ids.append(id);
  }
  recent_ = ids;
}

void ExpertHolders::setList(AsyncValue<QList<Expert>> list) {
  if (list == list_) return;
  list_ = std::move(list);
  emit expertListChanged();
}

void ExpertHolders::refresh() {
  // Each fetch carries the number it was started with. After two quick refreshes the numbers are 1
  // and 2, and the fetch with 1 no longer matches `generation_` when it ends.
  const int generation = ++generation_;
  setList(list_.refreshing());
  startDetached(fetch(this, generation));
}

QCoro::Task<void> ExpertHolders::fetch(ExpertHolders* self, int generation) {
  QPointer<ExpertHolders> alive(self);
  // Copied into the coroutine, which can outlive the holders: the callable and what it captured
  // must last until the fetch ends.
  std::function<QCoro::Task<QList<Expert>>()> fetchExperts = self->options_.fetchExperts;
  QList<Expert> experts;
  std::exception_ptr failure;
  try {
    if (fetchExperts) {
      auto fetching = fetchExperts();
      experts = co_await fetching;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The pointer is tested before the generation is read through it. A failure of an outdated fetch
  // is dropped here as well.
  if (!alive || generation != alive->generation_) co_return;
  if (failure) {
    alive->setList(alive->list_.failed(errorText(failure)));
  } else {
    alive->setList(alive->list_.loaded(std::move(experts)));
  }
}

void ExpertHolders::setExperts(QList<Expert> experts) {
  // Outdates a fetch still running, which would otherwise replace this list when it ends.
  ++generation_;
  setList(list_.loaded(std::move(experts)));
}

QCoro::Task<void> ExpertHolders::addRecent(QString expertId) {
  const QString id = expertId.trimmed();
  if (id.isEmpty()) co_return;
  // Built with the id in front and every other occurrence skipped: adding "b" to a, b, c, b gives
  // b, a, c.
  QStringList next{id};
  for (const QString& entry : std::as_const(recent_)) {
    if (entry != id) next.append(entry);
  }
  if (next.size() > kRecentLimit) next.resize(kRecentLimit);
  // Memory and signal come before the first await, so callers see the new order without waiting
  // for the write.
  recent_ = next;
  emit recentIdsChanged();
  if (!options_.preferences) co_return;
  auto storing = storeIgnoringFailure(options_.preferences, dumpJsonText(toJson(next)));
  co_await storing;
}

void ExpertHolders::setPendingDraftPrompt(std::optional<QString> prompt) {
  if (prompt == pendingPrompt_) return;
  pendingPrompt_ = std::move(prompt);
  emit pendingDraftPromptChanged();
}

void ExpertHolders::setPendingDraftExpert(std::optional<Expert> expert) {
  if (expert == pendingExpert_) return;
  pendingExpert_ = std::move(expert);
  emit pendingDraftExpertChanged();
}

}  // namespace dorvane
