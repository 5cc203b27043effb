#pragma once

// The case section's case form and store over the case holders, for tests: the form answers what the test set
// (and can be held open), the store changes the holders as the cases notifier would and fails when told to. The
// section creates cases through the application's one tracked creation flow over these two.
// Every store call is logged in order ("create:<name>", "save:<id>", "delete:<id>", "removeSession:<case>/<id>",
// "stop:<folder>").
//
//   FakeCasePorts ports(holders, clock);
//   ports.dialogAnswer = CaseDraft{.name = "张三案", .folder = "/cases/a", .tags = {"劳动"}};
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

  // The section's services: `base` with its case ports over these fakes.
  CaseGroupController::Services services(const CaseGroupController::Services& base);

  std::optional<CaseDraft> dialogAnswer;
  // What each opening of the form was given (none: a new case).
  std::vector<std::optional<CaseDraft>> dialogInitials;
  TaskGate dialogGate;
  TaskGate storeGate;
  // Operation ("create", "save", "delete", "removeSession", "stop") -> the error text it fails with.
  std::map<QString, QString> failures;
  QStringList calls;

 private:
  QCoro::Task<std::optional<CaseDraft>> openDialog(std::optional<CaseDraft> initial);
  QCoro::Task<CaseInfo> create(QString name, QStringList tags, QString folder);
  QCoro::Task<void> save(CaseInfo info);
  QCoro::Task<void> remove(QString caseId);
  QCoro::Task<void> removeSession(QString caseId, QString sessionId);
  QCoro::Task<void> stop(QString folder);
  QCoro::Task<void> step(const QString& operation, const QString& call);

  CaseHolders& holders_;
  Clock& clock_;
};

}  // namespace dorvane::testing
