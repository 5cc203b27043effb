/*
 * Holds the state of the case form and gives one answer to whoever awaits result(). The setters
 * and the folder panel change a field and drop its stored value, and submit prefers whatever
 * stored values are left. submit and dismiss both end in finish, which clears open_, emits closed
 * and resolves done_; the destructor resolves it for a form that got neither. Once open_ is false,
 * submit, dismiss and new folder panels do nothing.
 */
#include "cases/dialog/case_create_edit_dialog.h"

#include <QPointer>
#include <QRegularExpression>

#include "backend/event_tracker.h"
#include "common/error_text.h"
#include "common/file_picker.h"
#include "common/uncaught_errors.h"
#include "common/utf16_cut.h"

namespace dorvane {

using namespace Qt::StringLiterals;

CaseCreateEditDialog::CaseCreateEditDialog(Services services, std::optional<CaseDraft> initial, QObject* parent)
    : QObject(parent), services_(std::move(services)), editMode_(initial.has_value()) {
  if (initial) {
    // The limits are the typing's: a value stored longer (by an older version, or another editor) is not cut
    // behind the user's back.
    name_ = initial->name;
    storedName_ = initial->name;
    tagsText_ = joinTags(initial->tags);
    storedTags_ = initial->tags;
    folder_ = initial->folder;
    storedFolder_ = initial->folder;
  }
}

CaseCreateEditDialog::~CaseCreateEditDialog() {
  // A caller still waiting is told the form was dismissed.
  open_ = false;
  // Set before the resolve, which can resume the waiter inside this destructor; the waiter can
  // then ask isGoing().
  going_ = true;
  done_.resolve(std::optional<CaseDraft>());
}

QStringList CaseCreateEditDialog::parseTags(const QString& text) {
  static const QRegularExpression separators(u"[,，]"_s);
  QStringList tags;
  for (const QString& piece : text.split(separators)) {
    const QString tag = piece.trimmed();
    if (!tag.isEmpty()) tags.append(tag);
  }
  return tags;
}

QString CaseCreateEditDialog::title() const { return editMode_ ? u"编辑案件"_s : u"新建案件"_s; }

QString CaseCreateEditDialog::submitLabel() const { return editMode_ ? u"保存"_s : u"创建"_s; }

bool CaseCreateEditDialog::canSubmit() const {
  return !submitting_ && !name_.trimmed().isEmpty() && !folder_.trimmed().isEmpty();
}

void CaseCreateEditDialog::setName(const QString& text) {
  const QString cut = cutUtf16Units(text, kNameMaxUnits);
  // Returning before the reset below means that a field writing back its present text does not
  // count as an edit.
  if (cut == name_) {
    // The field may hold the longer text: it reads the name back.
    if (cut != text) emit nameChanged();
    return;
  }
  name_ = cut;
  storedName_.reset();
  emit nameChanged();
  emit stateChanged();
}

void CaseCreateEditDialog::setTagsText(const QString& text) {
  const QString cut = cutUtf16Units(text, kTagsMaxUnits);
  // Text over the limit goes on even when its cut equals the present text, so that tagsTextChanged
  // makes the field read the cut text back.
  if (cut == tagsText_ && cut == text) return;
  tagsText_ = cut;
  storedTags_.reset();
  // No stateChanged here, since canSubmit does not look at the tags.
  emit tagsTextChanged();
}

void CaseCreateEditDialog::pickWorkspace() { startDetached(pickWorkspaceTask()); }

QCoro::Task<void> CaseCreateEditDialog::pickWorkspaceTask() {
  if (picking_ || !open_) co_return;
  picking_ = true;
  emit stateChanged();
  // The form may be destroyed while the panel is open. What is needed after the co_await is
  // therefore copied into locals, and the form is reached only through this pointer.
  QPointer<CaseCreateEditDialog> self(this);
  FilePicker& files = services_.files;
  EventTracker& tracker = services_.tracker;
  const std::function<void(const QString&)> showMessage = services_.showMessage;
  std::exception_ptr failure;
  QString chosen;
  try {
    auto asked = files.chooseFolder(u"选择工作目录"_s);
    chosen = co_await std::move(asked);
  } catch (...) {
    failure = std::current_exception();
  }
  const bool stillOpen = self && self->open_;
  if (failure) {
    const QString error = errorText(failure);
    // Tracked even when the form has closed; only the message depends on the form still being
    // open.
    tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), error, u"工作目录选择失败"_s,
                                       u"vellomir_case_task"_s, failure);
    if (stillOpen && showMessage) showMessage(u"选择工作目录失败: "_s + error);
  } else if (stillOpen && !chosen.isEmpty() && chosen != self->folder_) {
    self->folder_ = chosen;
    self->storedFolder_.reset();
    emit self->folderChanged();
  }
  if (stillOpen) {
    self->picking_ = false;
    emit self->stateChanged();
  }
}

void CaseCreateEditDialog::submit() {
  if (!open_ || !canSubmit()) return;
  // Never cleared again, so canSubmit stays false after the first submit.
  submitting_ = true;
  emit stateChanged();
  finish(CaseDraft{.name = storedName_.value_or(name_.trimmed()),
                   .folder = storedFolder_.value_or(folder_.trimmed()),
                   .tags = storedTags_.value_or(parseTags(tagsText_))});
}

void CaseCreateEditDialog::dismiss() {
  if (!open_) return;
  finish(std::nullopt);
}

void CaseCreateEditDialog::finish(std::optional<CaseDraft> draft) {
  // Cleared before the signal, so a slot on closed that calls dismiss or submit returns at once
  // instead of completing a second time.
  open_ = false;
  emit closed();
  // Comes last because it can resume the waiter, which may then let go of the form.
  done_.resolve(std::move(draft));
}

QCoro::Task<std::optional<CaseDraft>> CaseCreateEditDialog::result() {
  // The coroutine waits on its own copy, so it can still finish when the form and its done_ are
  // destroyed.
  Completion<std::optional<CaseDraft>> done = done_;
  co_return co_await done;
}

}  // namespace dorvane
