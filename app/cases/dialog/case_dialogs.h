#pragma once

// Opens the case form for C++ callers: show() makes the form's controller and asks the window's dialog host
// (which listens to dialogRequested) to show it; the caller resumes when the form completes. A form still open
// when this object goes completes with nothing. While the stored cases cannot be read no form for a new case
// opens: the snack bar says why and the answer is nothing.
//
//   const std::optional<CaseDraft> draft = co_await caseDialogs.show();            // a new case
//   const std::optional<CaseDraft> edited = co_await caseDialogs.show(caseDraftOf(info));  // an existing case
#include <functional>
#include <optional>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cases/dialog/case_create_edit_dialog.h"
#include "cases/dialog/case_draft.h"

namespace dorvane {

class CaseHolders;

class CaseDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application's assembly")

 public:
  // `cases`: whether a new case can be stored (caseCreationRefusal).
  CaseDialogs(CaseCreateEditDialog::Services services, const CaseHolders& cases, QObject* parent = nullptr)
      : QObject(parent), services_(std::move(services)), cases_(cases) {}

  QCoro::Task<std::optional<CaseDraft>> show(std::optional<CaseDraft> initial = std::nullopt);
  int openForms() const { return openForms_; }

 signals:
  // The host shows `form` modally and closes it when the form emits closed().
  void dialogRequested(dorvane::CaseCreateEditDialog* form);

 private:
  CaseCreateEditDialog::Services services_;
  const CaseHolders& cases_;
  int openForms_ = 0;
};

}  // namespace dorvane
