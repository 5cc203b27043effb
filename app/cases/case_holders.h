#pragma once

// The application-wide case holders the shell reads and writes: the list of cases with its load state, the
// selected case and the case groups the sidebar shows expanded. Until the cases are loaded the list is empty; a
// failed load reads as no cases. Each setter that gets the value already held notifies nobody.
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "cases/case_info.h"

namespace dorvane {

enum class CasesLoadState { Loading, Loaded, Failed };

class CaseHolders : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  std::optional<QString> selectedCaseId() const { return selectedCaseId_; }
  // A non-empty id is selected.
  bool hasSelectedCase() const { return selectedCaseId_ && !selectedCaseId_->isEmpty(); }
  void setSelectedCaseId(std::optional<QString> id);
  // The case of the current list with the selected id; none when nothing is selected or no case has that id.
  std::optional<CaseInfo> selectedCase() const;

  CasesLoadState loadState() const { return loadState_; }
  // The list has been loaded (it may be empty); while loading and after a failed load the views show no cases.
  bool hasList() const { return loadState_ == CasesLoadState::Loaded; }
  // The message of the failed load ("" otherwise).
  const QString& loadError() const { return loadError_; }
  // The file the failed load could not read ("" otherwise, or when it is not known).
  const QString& loadFailedFile() const { return loadFailedFile_; }
  QList<CaseInfo> cases() const { return cases_; }
  // A loaded list.
  void setCases(QList<CaseInfo> cases);
  // The load failed: no cases, the error's message and the file that could not be read. A list loaded before is
  // kept.
  void setLoadFailed(QString message, QString filePath = QString());
  // The case with `id` in the current list.
  std::optional<CaseInfo> caseById(const QString& id) const;
  // The first case, in list order, whose session ids hold `sessionId` exactly.
  std::optional<CaseInfo> caseHoldingSession(const QString& sessionId) const;
  // Every stored session id of every case, as stored, leaving out those that are blank once trimmed.
  QSet<QString> caseSessionIds() const;

  const QSet<QString>& expandedCaseIds() const { return expanded_; }
  void setExpandedCaseIds(QSet<QString> ids);

 signals:
  void selectedCaseIdChanged(const std::optional<QString>& previous, const std::optional<QString>& current);
  // The list or its load state changed.
  void casesChanged();
  void expandedCaseIdsChanged();

 private:
  std::optional<QString> selectedCaseId_;
  CasesLoadState loadState_ = CasesLoadState::Loading;
  QString loadError_;
  QString loadFailedFile_;
  QList<CaseInfo> cases_;
  QSet<QString> expanded_;
};

}  // namespace dorvane
