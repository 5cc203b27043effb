/*
 * Caches two flags taken from the case list and its load state, chooses the guide's texts from
 * them, and runs the button's creation as a detached coroutine. A change in the case holders
 * refreshes the flags, and one signal announces both texts. Creation and hiding share the busy,
 * shown and life fields, which together decide whether a finishing run may still clear the busy
 * flag.
 */
#include "chat/workspace/empty_case_guide.h"

#include <QPointer>

#include "cases/cases_file_notice.h"

#include "common/uncaught_errors.h"

namespace dorvane {

using namespace Qt::StringLiterals;

EmptyCaseGuideController::EmptyCaseGuideController(CaseCreationPorts ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {
  hasCases_ = !ports_.cases.cases().isEmpty();
  casesUnreadable_ = ports_.cases.loadState() == CasesLoadState::Failed;
  connect(&ports_.cases, &CaseHolders::casesChanged, this, &EmptyCaseGuideController::refreshHasCases);
}

QString EmptyCaseGuideController::explanation() const {
  if (casesUnreadable_) return casesFileUnreadableNotice(ports_.cases.loadFailedFile());
  return hasCases_ ? u"请从左侧案件列表中选择一个案件开始对话，或新建一个新案件。"_s
                   : u"案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。"_s;
}

QString EmptyCaseGuideController::buttonLabel() const { return hasCases_ ? u"新建案件"_s : u"新建第一个案件"_s; }

void EmptyCaseGuideController::refreshHasCases() {
  const bool has = !ports_.cases.cases().isEmpty();
  const bool unreadable = ports_.cases.loadState() == CasesLoadState::Failed;
  // Both flags feed the explanation, so a change of either must emit: an empty list whose load
  // then fails leaves hasCases_ false but still changes the text.
  if (has == hasCases_ && unreadable == casesUnreadable_) return;
  hasCases_ = has;
  casesUnreadable_ = unreadable;
  emit hasCasesChanged();
}

void EmptyCaseGuideController::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

void EmptyCaseGuideController::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (!shown) {
    ++life_;
    setBusy(false);
  }
}

void EmptyCaseGuideController::createCase() { startDetached(createCaseTask()); }

QCoro::Task<void> EmptyCaseGuideController::createCaseTask() {
  if (busy_ || !shown_) co_return;
  setBusy(true);
  // The guide may be destroyed during the await, so self is tested before any member is read.
  // Comparing life_ catches a hide and reshow: a run begun at 0 finds 1 and leaves busy_ alone.
  QPointer<EmptyCaseGuideController> self(this);
  const int life = life_;
  auto creating = createCaseWithDialog(ports_);
  co_await std::move(creating);
  if (self && self->shown_ && self->life_ == life) self->setBusy(false);
}

}  // namespace dorvane
