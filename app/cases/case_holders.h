#pragma once

// The application-wide case holders the shell reads and writes: the selected case, the list of cases and the
// case groups the sidebar shows expanded. Until the cases are loaded the list is empty. Each setter that gets
// the value already held notifies nobody.
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace dorvane {

struct CaseInfo {
  QString id;
  QString name;
  QString workspaceDir{};  // may be blank
  QStringList tags{};
  QStringList sessionIds{};
  QDateTime updatedAt = QDateTime();

  bool operator==(const CaseInfo&) const = default;
};

class CaseHolders : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  std::optional<QString> selectedCaseId() const { return selectedCaseId_; }
  // A non-empty id is selected.
  bool hasSelectedCase() const { return selectedCaseId_ && !selectedCaseId_->isEmpty(); }
  void setSelectedCaseId(std::optional<QString> id);

  QList<CaseInfo> cases() const { return cases_; }
  void setCases(QList<CaseInfo> cases);
  // The case with `id` in the current list.
  std::optional<CaseInfo> caseById(const QString& id) const;

  const QSet<QString>& expandedCaseIds() const { return expanded_; }
  void setExpandedCaseIds(QSet<QString> ids);

 signals:
  void selectedCaseIdChanged(const std::optional<QString>& previous, const std::optional<QString>& current);
  void casesChanged();
  void expandedCaseIdsChanged();

 private:
  std::optional<QString> selectedCaseId_;
  QList<CaseInfo> cases_;
  QSet<QString> expanded_;
};

}  // namespace dorvane
