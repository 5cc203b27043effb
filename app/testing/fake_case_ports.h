#pragma once

// The case section's dialog and store over the case holders, for tests: the dialog answers what the test set
// (and can be held open), the store changes the holders as the cases notifier would and fails when told to.
// Every store call is logged in order ("create:<name>", "save:<id>", "delete:<id>", "removeSession:<case>/<id>",
// "stop:<folder>").
//
//   FakeCasePorts ports(holders, clock);
//   ports.dialogAnswer = CaseGroupController::CaseFields{"张三案", {"劳动"}, "/cases/a"};
//   ports.failures["delete"] = "database is locked";
#include <map>
#include <optional>
#include <vector>

#include <QStringList>

#include "shell/sidebar/case_group_controller.h"
#include "testing/task_gate.h"

namespace dorvane::testing {

class FakeCasePorts {
 public:
  FakeCasePorts(CaseHolders& holders, Clock& clock) : holders_(holders), clock_(clock) {}

  // The section's services over these fakes and the given holders and engine.
  CaseGroupController::Services services(const CaseGroupController::Services& base);

  std::optional<CaseGroupController::CaseFields> dialogAnswer;
  // What each opening of the dialog was given.
  std::vector<std::optional<CaseInfo>> dialogInitials;
  TaskGate dialogGate;
  TaskGate storeGate;
  // Operation ("create", "save", "delete", "removeSession", "stop") -> the error text it fails with.
  std::map<QString, QString> failures;
  QStringList calls;

 private:
  QCoro::Task<std::optional<CaseGroupController::CaseFields>> openDialog(std::optional<CaseInfo> initial);
  QCoro::Task<CaseInfo> create(CaseGroupController::CaseFields fields);
  QCoro::Task<void> save(CaseInfo info);
  QCoro::Task<void> remove(QString caseId);
  QCoro::Task<void> removeSession(QString caseId, QString sessionId);
  QCoro::Task<void> stop(QString folder);
  QCoro::Task<void> step(const QString& operation, const QString& call);

  CaseHolders& holders_;
  Clock& clock_;
};

}  // namespace dorvane::testing
