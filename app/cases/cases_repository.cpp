/*
 * Turns cases into table rows and back, and runs each operation on a queue. The public methods
 * only queue; the methods ending in Now do the work inside a queued operation and call each other
 * directly, since awaiting a public method there would wait behind the very operation that is
 * running. Each first sees to the one-time migration, then reads or writes, and answers with a new
 * load. Lists are stored as JSON text, and text from another writer is kept while its meaning is
 * unchanged.
 */
#include "cases/cases_repository.h"

#include <algorithm>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>

#include "backend/event_tracker.h"
#include "backend/preferences.h"
#include "common/clock.h"
#include "common/error_text.h"

namespace dorvane {
namespace {

// Read by the migration and left in place afterwards; the second key alone decides whether the
// copy is still due.
const QString kOldCasesKey = QStringLiteral("vellomir_cases_v1");
const QString kCasesMigratedKey = QStringLiteral("vellomir_cases_migrated_v1");

// Writes every element as a JSON string without spaces: the tags 3 and x become ["3","x"].
QString compactCaseList(const QStringList& list) {
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// The JSON text of an element that is not a string (3, 2.5, true, null, {"a":1}).
QString caseListElementText(const QJsonValue& element) {
  // A QJsonDocument holds an array or an object, not a bare value, so the element is wrapped in an
  // array and the two brackets are cut off again: [2.5] gives 2.5.
  const QByteArray wrapped = QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Whatever another writer stored: an array gives the text form of each element, unchanged and nothing dropped;
// anything else, or text that does not parse, gives none.
QStringList storedCaseList(const QString& text) {
  QStringList out;
  // Text that does not parse yields a null document, which is not an array, so it ends in the same
  // empty list as a JSON object would.
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isArray()) return out;
  for (const QJsonValue& element : document.array()) {
    out.append(element.isString() ? element.toString() : caseListElementText(element));
  }
  return out;
}

// Encodes both lists anew and reduces the times to milliseconds, so a loaded case can differ from
// the saved one below a millisecond: 1500 microseconds come back as 1000. The migration writes
// this form directly; changes go through caseEntryOver.
CaseEntry caseEntryOf(const CaseInfo& info) {
  return CaseEntry{.id = info.id,
                   .name = info.name,
                   .workspaceDir = info.workspaceDir,
                   .tags = compactCaseList(info.tags),
                   .createdAt = info.createdAt.msecs(),
                   .updatedAt = info.updatedAt.msecs(),
                   .sessionIds = compactCaseList(info.sessionIds)};
}

// The row to write for `info` over the row stored under its id: a list whose stored text reads as the same list
// keeps that text, so a change of other fields leaves what another writer stored there ([3, true] is not
// rewritten as ["3", "true"]).
CaseEntry caseEntryOver(const CaseInfo& info, const std::optional<CaseEntry>& stored) {
  CaseEntry row = caseEntryOf(info);
  if (stored) {
    // The comparison is on what the text reads as. Stored [7] reads as "7" and is kept for that
    // list, but gives way to ["7","s8"] once s8 is added. Text that is not JSON reads as empty, so
    // it is kept for a case with an empty list.
    if (storedCaseList(stored->tags) == info.tags) row.tags = stored->tags;
    if (storedCaseList(stored->sessionIds) == info.sessionIds) row.sessionIds = stored->sessionIds;
  }
  return row;
}

// Finds the raw row by reading the whole table; nullopt means the id is new. The id is taken by
// value, so it stays valid while the coroutine is suspended.
QCoro::Task<std::optional<CaseEntry>> storedCaseEntry(CasesDatabase& database, QString caseId) {
  auto selecting = database.selectAll();
  const QList<CaseEntry> rows = co_await selecting;
  for (const CaseEntry& row : rows) {
    if (row.id == caseId) co_return row;
  }
  co_return std::nullopt;
}

CaseInfo caseOfEntry(const CaseEntry& row) {
  return CaseInfo{.id = row.id,
                  .name = row.name,
                  .workspaceDir = row.workspaceDir,
                  .tags = storedCaseList(row.tags),
                  .createdAt = CaseTime::fromMsecs(row.createdAt),
                  .updatedAt = CaseTime::fromMsecs(row.updatedAt),
                  .sessionIds = storedCaseList(row.sessionIds)};
}

}  // namespace

// options_ is declared before database_, so it is initialized first and its baseDir can be read
// here after the parameter was moved from.
CasesRepository::CasesRepository(Options options) : options_(std::move(options)), database_(options_.baseDir) {}

CasesRepository::~CasesRepository() = default;

QCoro::Task<QList<CaseInfo>> CasesRepository::queued(std::function<QCoro::Task<QList<CaseInfo>>()> operation) {
  return queue_.run<QList<CaseInfo>>(std::move(operation));
}

QCoro::Task<QList<CaseInfo>> CasesRepository::loadAll() {
  return queued([this] { return loadNow(); });
}

QCoro::Task<QList<CaseInfo>> CasesRepository::upsert(CaseInfo info) {
  // The captured value is copied into the parameter of upsertNow, so the running coroutine owns
  // its case and does not lean on the closure. The other operations do the same.
  return queued([this, info = std::move(info)] { return upsertNow(info); });
}

QCoro::Task<QList<CaseInfo>> CasesRepository::deleteCase(QString caseId) {
  return queued([this, caseId = std::move(caseId)] { return deleteNow(caseId); });
}

QCoro::Task<QList<CaseInfo>> CasesRepository::appendSessionId(QString caseId, QString sessionId) {
  return queued([this, caseId = std::move(caseId), sessionId = std::move(sessionId)] {
    return changeSessionsNow(caseId, sessionId, true);
  });
}

QCoro::Task<QList<CaseInfo>> CasesRepository::removeSessionId(QString caseId, QString sessionId) {
  return queued([this, caseId = std::move(caseId), sessionId = std::move(sessionId)] {
    return changeSessionsNow(caseId, sessionId, false);
  });
}

QCoro::Task<void> CasesRepository::close() {
  // Queued like the rest, so operations handed in earlier finish before the connection closes.
  return queue_.run<void>([this] { return database_.close(); });
}

QCoro::Task<QList<CaseInfo>> CasesRepository::loadNow() {
  auto migrating = ensureMigrated();
  co_await migrating;
  auto selecting = database_.selectAll();
  const QList<CaseEntry> rows = co_await selecting;
  QList<CaseInfo> cases;
  cases.reserve(rows.size());
  for (const CaseEntry& row : rows) cases.append(caseOfEntry(row));
  // Stable, so cases with the same time of change keep the order in which the database returned
  // them.
  std::stable_sort(cases.begin(), cases.end(),
                   [](const CaseInfo& a, const CaseInfo& b) { return a.updatedAt > b.updatedAt; });
  co_return cases;
}

QCoro::Task<QList<CaseInfo>> CasesRepository::upsertNow(CaseInfo info) {
  auto migrating = ensureMigrated();
  // Must come before the write: a migration running later would put the older version's row over
  // the one written here.
  co_await migrating;
  // The row is read, merged and written in three awaited steps; the queue keeps another change
  // from slipping in between.
  auto reading = storedCaseEntry(database_, info.id);
  const std::optional<CaseEntry> stored = co_await reading;
  auto writing = database_.upsert({caseEntryOver(info, stored)});
  co_await writing;
  auto loading = loadNow();
  co_return co_await loading;
}

QCoro::Task<QList<CaseInfo>> CasesRepository::deleteNow(QString caseId) {
  // A migration after the delete could bring the case back from the old list.
  auto migrating = ensureMigrated();
  co_await migrating;
  auto deleting = database_.deleteById(caseId);
  co_await deleting;
  auto loading = loadNow();
  co_return co_await loading;
}

// One path for adding and removing. Where nothing changes, it answers with the list just loaded
// and writes nothing, so the time of change stays too.
QCoro::Task<QList<CaseInfo>> CasesRepository::changeSessionsNow(QString caseId, QString sessionId, bool append) {
  auto loading = loadNow();
  QList<CaseInfo> cases = co_await loading;
  const auto found = std::find_if(cases.begin(), cases.end(), [&](const CaseInfo& c) { return c.id == caseId; });
  if (found == cases.end()) co_return cases;
  CaseInfo changed = *found;
  if (append) {
    if (changed.sessionIds.contains(sessionId)) co_return cases;
    changed.sessionIds.append(sessionId);
  } else if (!changed.sessionIds.removeOne(sessionId)) {
    co_return cases;
  }
  changed.updatedAt = options_.clock.now();
  // The loaded case no longer has the original list texts, so the raw row is fetched for
  // caseEntryOver. Adding a session thus leaves another writer's tags text alone.
  auto reading = storedCaseEntry(database_, caseId);
  const std::optional<CaseEntry> stored = co_await reading;
  auto writing = database_.upsert({caseEntryOver(changed, stored)});
  co_await writing;
  auto reloading = loadNow();
  co_return co_await reloading;
}

QCoro::Task<void> CasesRepository::ensureMigrated() {
  if (migrationChecked_) co_return;
  // Set before the first suspension and never reset, so a failed copy is not tried again by this
  // repository object.
  migrationChecked_ = true;  // once per process, whatever comes of it
  if (options_.preferences.getBool(kCasesMigratedKey).value_or(false)) co_return;
  auto migrating = migrate();
  co_await migrating;
}

// Copying and marking have separate try blocks, so the mark is set even after a failed copy.
// Neither failure leaves this method, so the operation that triggered it carries on.
QCoro::Task<void> CasesRepository::migrate() {
  std::exception_ptr failure;
  try {
    const QString stored = options_.preferences.getString(kOldCasesKey).value_or(QString());
    const QList<CaseInfo> cases = CaseInfo::decodeList(stored, options_.clock.now());
    // A missing or empty old list writes nothing, but the mark is still set below.
    if (!cases.isEmpty()) {
      QList<CaseEntry> rows;
      for (const CaseInfo& info : cases) rows.append(caseEntryOf(info));
      auto writing = database_.upsert(std::move(rows));
      co_await writing;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The reporter is optional, and calling an empty std::function would throw.
  if (failure && options_.reportException) {
    options_.reportException(QString::fromUtf16(kLevelWarning), errorText(failure), QStringLiteral("案件数据迁移失败"),
                             failure);
  }
  try {
    auto marking = options_.preferences.setBool(kCasesMigratedKey, true);
    co_await marking;
  } catch (...) {
    // If the mark is not stored, a later process that finds it absent copies again, and the old
    // rows then replace those with the same ids.
    failure = std::current_exception();
    if (options_.reportException) {
      options_.reportException(QString::fromUtf16(kLevelWarning), errorText(failure),
                               QStringLiteral("案件数据迁移失败"), failure);
    }
  }
}

}  // namespace dorvane
