#pragma once

// Opens the case form for C++ callers: show() makes the form's controller and asks the window's dialog host
// (which listens to dialogRequested) to show it; the caller resumes when the form completes. A form still open
// when this object goes completes with nothing.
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

class CaseDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application's assembly")

 public:
  CaseDialogs(CaseCreateEditDialog::Services services, QObject* parent = nullptr)
      : QObject(parent), services_(std::move(services)) {}

  QCoro::Task<std::optional<CaseDraft>> show(std::optional<CaseDraft> initial = std::nullopt);
  int openForms() const { return openForms_; }

 signals:
  // The host shows `form` modally and closes it when the form emits closed().
  void dialogRequested(dorvane::CaseCreateEditDialog* form);

 private:
  CaseCreateEditDialog::Services services_;
  int openForms_ = 0;
};

}  // namespace dorvane
