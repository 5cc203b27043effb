/*
 * Builds case services whose form and store are scripted by a test and work on in-memory case
 * holders. Each store operation first passes step(), which logs it, waits at storeGate and throws
 * a configured failure, so a failed operation leaves the holders unchanged. Creation runs
 * createCaseWithDialog over openDialog() and create(). The lambdas capture this fake by pointer,
 * so it has to outlive the services made from it.
 */
#include "testing/fake_case_ports.h"

#include <stdexcept>

#include "chat/core/case_creation_flow.h"
#include "common/clock.h"

namespace dorvane::testing {

CaseGroupController::Services FakeCasePorts::services(const CaseGroupController::Services& base) {
  CaseGroupController::Services services = base;
  const CaseCreationPorts creation{
      .cases = base.cases,
      .navigation = base.navigation,
      .chat = base.chat,
      .tracker = base.tracker,
      .clock = base.clock,
      .showCreateDialog = [this] { return openDialog(std::nullopt); },
      .createCase = [this](QString name, QStringList tags, QString folder) {
        return create(std::move(name), std::move(tags), std::move(folder));
      }};
  services.createCase = [creation](std::function<bool()> selectWhile) {
    return createCaseWithDialog(creation, std::move(selectWhile));
  };
  services.showEditDialog = [this](CaseDraft initial) { return openDialog(std::move(initial)); };
  services.saveCase = [this](CaseInfo info) { return save(std::move(info)); };
  services.deleteCase = [this](QString caseId) { return remove(std::move(caseId)); };
  services.removeSession = [this](QString caseId, QString sessionId) {
    return removeSession(std::move(caseId), std::move(sessionId));
  };
  services.stopKnowledgeIndex = [this](QString folder) { return stop(std::move(folder)); };
  return services;
}

QCoro::Task<std::optional<CaseDraft>> FakeCasePorts::openDialog(std::optional<CaseDraft> initial) {
  // Recorded before the gate, so a test can inspect it while the form is still open. The answer is
  // read after the gate and may be set in the meantime.
  dialogInitials.push_back(initial);
  co_await dialogGate.pass();
  co_return dialogAnswer;
}

// Both parameters are references, and operation is read after the wait. Callers must co_await the
// call in the same expression, which keeps their temporary strings alive until it ends.
QCoro::Task<void> FakeCasePorts::step(const QString& operation, const QString& call) {
  calls.append(call);
  co_await storeGate.pass();
  // The entry stays in the map, so the operation keeps failing until the test erases it. It is
  // looked up after the gate, so a failure may be set while the call waits.
  const auto failure = failures.find(operation);
  if (failure != failures.end()) throw std::runtime_error(failure->second.toStdString());
}

QCoro::Task<CaseInfo> FakeCasePorts::create(QString name, QStringList tags, QString folder) {
  co_await step(QStringLiteral("create"), QStringLiteral("create:") + name);
  const QDateTime now = clock_.now();
  // The id follows the clock: 1700000000000 ms gives "case_1700000000000000". Two creations at the
  // same millisecond share an id, so a test that needs distinct cases must advance the clock.
  CaseInfo info{.id = QStringLiteral("case_%1").arg(now.toMSecsSinceEpoch() * 1000),
                .name = name,
                .workspaceDir = folder,
                .tags = tags,
                .createdAt = now,
                .updatedAt = now};
  QList<CaseInfo> cases = holders_.cases();
  cases.prepend(info);
  holders_.setCases(cases);
  co_return info;
}

QCoro::Task<void> FakeCasePorts::save(CaseInfo info) {
  co_await step(QStringLiteral("save"), QStringLiteral("save:") + info.id);
  info.updatedAt = clock_.now();
  QList<CaseInfo> cases = holders_.cases();
  // A saved case moves to the front: saving A in [B, A] gives [A, B]. An id not in the list is
  // inserted.
  cases.removeIf([&info](const CaseInfo& c) { return c.id == info.id; });
  cases.prepend(info);
  holders_.setCases(cases);
}

QCoro::Task<void> FakeCasePorts::remove(QString caseId) {
  co_await step(QStringLiteral("delete"), QStringLiteral("delete:") + caseId);
  QList<CaseInfo> cases = holders_.cases();
  cases.removeIf([&caseId](const CaseInfo& c) { return c.id == caseId; });
  holders_.setCases(cases);
}

QCoro::Task<void> FakeCasePorts::removeSession(QString caseId, QString sessionId) {
  co_await step(QStringLiteral("removeSession"), QStringLiteral("removeSession:%1/%2").arg(caseId, sessionId));
  QList<CaseInfo> cases = holders_.cases();
  for (CaseInfo& info : cases) {
    if (info.id == caseId) info.sessionIds.removeAll(sessionId);
  }
  holders_.setCases(cases);
}

QCoro::Task<void> FakeCasePorts::stop(QString folder) {
  co_await step(QStringLiteral("stop"), QStringLiteral("stop:") + folder);
}

}  // namespace dorvane::testing
