#include "cases/dialog/case_dialogs.h"

#include <QPointer>

#include "cases/cases_file_notice.h"

namespace dorvane {

QCoro::Task<std::optional<CaseDraft>> CaseDialogs::show(std::optional<CaseDraft> initial) {
  if (!initial) {
    // Told before the user fills the form in, not after.
    const QString refusal = caseCreationRefusal(cases_);
    if (!refusal.isEmpty()) {
      if (services_.showMessage) services_.showMessage(refusal);
      co_return std::nullopt;
    }
  }
  QPointer<CaseDialogs> self(this);
  QPointer<CaseCreateEditDialog> form = new CaseCreateEditDialog(services_, std::move(initial), this);
  ++openForms_;
  emit dialogRequested(form.data());
  auto answer = form->result();
  std::optional<CaseDraft> draft = co_await std::move(answer);
  if (self) --self->openForms_;
  // The view lets go of the form when it closes; the form goes after the events already queued for it.
  if (form && !form->isGoing()) form->deleteLater();
  co_return draft;
}

}  // namespace dorvane
