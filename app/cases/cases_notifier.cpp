/*
 * Carries out case changes as coroutines: each awaits a repository operation and hands the list it
 * answers with to the holders. The co_await is evaluated before setCases is called, so a throwing
 * operation skips the publishing. Only the first load records its failure in the holders, and only
 * creation checks that state beforehand.
 */
#include "cases/cases_notifier.h"

#include <exception>

#include "cases/case_holders.h"
#include "cases/cases_file_notice.h"
#include "cases/cases_repository.h"
#include "cases/cases_store_error.h"
#include "common/clock.h"

namespace dorvane {

QCoro::Task<QList<CaseInfo>> CasesNotifier::build() {
  std::exception_ptr failure;
  QString message;
  try {
    auto loading = repository_.loadAll();
    QList<CaseInfo> loaded = co_await loading;
    holders_.setCases(loaded);
    co_return loaded;
  } catch (const std::exception& error) {
    // The exception is kept so that the holders are marked failed before it travels on; one not
    // derived from std::exception leaves the message empty.
    failure = std::current_exception();
    message = QString::fromUtf8(error.what());
  } catch (...) {
    failure = std::current_exception();
  }
  holders_.setLoadFailed(message, repository_.filePath());
  std::rethrow_exception(failure);
}

QCoro::Task<CaseInfo> CasesNotifier::create(QString name, QStringList tags, QString workspaceDir) {
  // A list that could not be read would be replaced by one holding only the new case.
  const QString refusal = caseCreationRefusal(holders_);
  if (!refusal.isEmpty()) throw CasesStoreError(refusal.toStdString());
  const CaseTime now = clock_.now();
  // The id and both times come from the one reading of the clock above, so they agree to the
  // microsecond.
  CaseInfo info{.id = QStringLiteral("case_") + QString::number(now.micros()),
                .name = std::move(name),
                .workspaceDir = std::move(workspaceDir),
                .tags = std::move(tags),
                .createdAt = now,
                .updatedAt = now};
  auto storing = repository_.upsert(info);
  holders_.setCases(co_await storing);
  co_return info;
}

QCoro::Task<void> CasesNotifier::save(CaseInfo info) {
  info.updatedAt = clock_.now();
  auto storing = repository_.upsert(std::move(info));
  holders_.setCases(co_await storing);
}

QCoro::Task<void> CasesNotifier::deleteCase(QString caseId) {
  auto deleting = repository_.deleteCase(std::move(caseId));
  holders_.setCases(co_await deleting);
}

QCoro::Task<void> CasesNotifier::appendSession(QString caseId, QString sessionId) {
  // Trimming only decides whether the id is blank; " s1" is passed on with its space.
  if (sessionId.trimmed().isEmpty()) co_return;
  auto appending = repository_.appendSessionId(std::move(caseId), std::move(sessionId));
  holders_.setCases(co_await appending);
}

QCoro::Task<void> CasesNotifier::removeSession(QString caseId, QString sessionId) {
  auto removing = repository_.removeSessionId(std::move(caseId), std::move(sessionId));
  holders_.setCases(co_await removing);
}

}  // namespace dorvane
