/*
 * Pairs each dialog request with its later answer. An asking method takes the next number, stores
 * a Completion under it, emits the request signal and suspends; the matching answer method removes
 * the Completion and resolves it, which resumes the caller. All three kinds share one counter, so
 * a number belongs to a single request, and an answer to a number no longer stored is ignored.
 */
#include "shell/shell_dialogs.h"

namespace dorvane {

using namespace Qt::StringLiterals;

ShellDialogs::~ShellDialogs() {
  // Waiters resume inside these calls; take the maps first so that they see a settled, empty object.
  auto confirms = std::move(confirms_);
  auto renames = std::move(renames_);
  auto tips = std::move(tips_);
  for (auto& [request, done] : confirms) done.resolve(false);
  for (auto& [request, done] : tips) done.resolve(false);
  for (auto& [request, done] : renames) done.resolve(std::optional<QString>());
}

// The request is stored before the signal goes out, so a listener that answers while the signal is
// being emitted already finds it.
QCoro::Task<bool> ShellDialogs::confirm(Confirm kind, int count) {
  const int request = nextRequest_++;
  Completion<bool> done;
  confirms_.emplace(request, done);
  emit confirmRequested(request, kind, count);
  co_return co_await done;
}

// `currentName` is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<std::optional<QString>> ShellDialogs::rename(QString currentName) {
  const int request = nextRequest_++;
  Completion<std::optional<QString>> done;
  renames_.emplace(request, done);
  emit renameRequested(request, currentName);
  co_return co_await done;
}

QCoro::Task<bool> ShellDialogs::serviceTip(ServiceTip kind) {
  const int request = nextRequest_++;
  Completion<bool> done;
  tips_.emplace(request, done);
  emit serviceTipRequested(request, kind, kind == NonMemberInsufficientPoints);
  co_return co_await done;
}

// The entry is erased before resolve, because the waiter may resume inside that call and open
// another dialog or ask for openRequests(). Keep resolve last, with no member used after it.
void ShellDialogs::answerServiceTip(int request, bool upgrade) {
  auto found = tips_.find(request);
  if (found == tips_.end()) return;
  Completion<bool> done = found->second;
  tips_.erase(found);
  done.resolve(upgrade);
}

// With `this` as context, the connection ends with this object. If the user chose the upgrade
// first, the request is already erased and the later false does nothing.
void ShellDialogs::answerServiceTipWhenGone(int request, QObject* view) {
  if (view) QObject::connect(view, &QObject::destroyed, this, [this, request] { answerServiceTip(request, false); });
}

void ShellDialogs::answerConfirm(int request, bool confirmed) {
  auto found = confirms_.find(request);
  if (found == confirms_.end()) return;
  Completion<bool> done = found->second;
  confirms_.erase(found);
  done.resolve(confirmed);
}

// Trims again whatever the host sends: "  Lease " gives "Lease", while blank text counts as a
// dismissal and gives none.
void ShellDialogs::answerRename(int request, const QVariant& name) {
  auto found = renames_.find(request);
  if (found == renames_.end()) return;
  Completion<std::optional<QString>> done = found->second;
  renames_.erase(found);
  const QVariant accepted = name.isValid() && !name.isNull() ? renameSubmission(name.toString()) : QVariant();
  done.resolve(accepted.isValid() ? std::optional<QString>(accepted.toString()) : std::nullopt);
}

// An unknown kind falls to the session deletion texts. `count` matters only for CaseTaskDelete.
QVariantMap ShellDialogs::confirmTexts(int kind, int count) {
  switch (kind) {
    case CaseTaskDelete:
      return {{u"title"_s, u"删除案件任务"_s}, {u"message"_s, caseTaskDeleteMessage(count)}, {u"width"_s, 411}};
    case Replay:
      return {{u"title"_s, u"重放当前对话"_s},
              {u"message"_s, u"将从第一条消息开始重放当前历史。重放只影响展示，不会重新发送消息或执行工具。"_s},
              {u"width"_s, 372}};
    case SessionDelete:
    default:
      return {{u"title"_s, u"确定删除此会话？"_s},
              {u"message"_s, u"删除后，这条会话记录将无法找回，确定删除此会话？"_s},
              {u"width"_s, 372}};
  }
}

// A count of 0 or less leaves the conversations out of the warning; 3 puts "3个会话" into it.
QString ShellDialogs::caseTaskDeleteMessage(int count) {
  if (count < 1) return u"移除案件任务后无法恢复，确认移除？"_s;
  return u"该案件任务下有"_s + QString::number(count) + u"个会话，移除案件任务后这些会话将被同时删除且无法恢复，确认移除？"_s;
}

// The empty result is an invalid QVariant, which answerRename tests with isValid().
QVariant ShellDialogs::renameSubmission(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  return trimmed;
}

}  // namespace dorvane
