#pragma once

// The application-wide case holders the shell reads: the selected case and the list of cases. The least form
// has no cases: nothing is selected and the list is empty.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace dorvane {

struct CaseInfo {
  QString id;
  QString name;
  QString workspaceDir;  // may be blank
  QStringList sessionIds;
};

class CaseHolders : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  std::optional<QString> selectedCaseId() const { return std::nullopt; }
  QList<CaseInfo> cases() const { return {}; }
  // The case with `id` in the current list.
  std::optional<CaseInfo> caseById(const QString& id) const;
};

}  // namespace dorvane
