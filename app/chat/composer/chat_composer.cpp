/*
 * Holds the composer's text and attachments and takes each edit through the same steps: change the
 * fields, emit signals for the view, then persistNow for the draft. Saving waits for bootstrap to
 * finish and pauses while the composer itself replaces the input. Work that waits on drafts,
 * pickers, the clipboard or a send runs as a coroutine; the request methods start these detached,
 * so they check a QPointer after waiting before touching members again. Busy covers both
 * generating and replaying, and blocks sending and adding through the menu, drops and paste.
 */
#include "chat/composer/chat_composer.h"

#include <algorithm>
#include <chrono>

#include "chat/composer/composer_key_action.h"
#include "conversation/chat_attachment_utils.h"
#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"
#include "common/utf16_cut.h"

namespace dorvane {

ChatComposer::ChatComposer(Ports ports, Config config, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), config_(std::move(config)) {
  if (config_.initialText) text_ = cutUtf16Units(*config_.initialText, kMaxTextUnits);
}

QString ChatComposer::placeholder() const {
  // The order matters: a replay wins over generating, and either wins over the host's own hint.
  if (config_.replaying) return QStringLiteral("正在重放历史消息");
  if (config_.isBusy) return QStringLiteral("正在生成，点击停止可中断");
  if (config_.hintText) return *config_.hintText;
  return QStringLiteral("输入消息...（Enter 发送，Shift+Enter 换行）");
}

QString ChatComposer::attachTooltip() const {
  return config_.supportsImage ? QStringLiteral("添加文件或文件夹") : QStringLiteral("添加文件或文件夹（当前模型不支持图片）");
}

void ChatComposer::start() { startDetached(bootstrap()); }

QCoro::Task<void> ChatComposer::bootstrap() {
  QPointer<ChatComposer> self(this);
  if (ports_.drafts) co_await ports_.drafts->loadForCurrentUser();
  if (!self) co_return;
  if (!config_.initialText && draftKey() && ports_.drafts) {
    const std::optional<ChatInputDraft> draft = ports_.drafts->getDraft(*draftKey());
    // The user may have typed or attached something while the drafts were loading; the stored
    // draft must not replace that.
    if (draft && !draft->isEmpty() && text_.isEmpty() && attachments_.isEmpty()) {
      persistenceSuppressed_ = true;
      reset(draft->text, draft->attachments);
      persistenceSuppressed_ = false;
    }
  }
  // Until this is set persistNow writes nothing, so input made during loading cannot overwrite the
  // stored draft before it has been read.
  draftReady_ = true;
  if (ports_.onDropSinkReady) ports_.onDropSinkReady();
}

void ChatComposer::setConfig(Config config) {
  const std::optional<QString> previousInitial = config_.initialText;
  config_ = std::move(config);
  emit stateChanged();
  // Only a new initial text replaces the input. A rebuild with the same one leaves what the user
  // has typed since, and an initial text equal to the current text keeps the attachments, which
  // reset would clear.
  if (config_.initialText != previousInitial && config_.initialText && *config_.initialText != text_) {
    persistenceSuppressed_ = true;
    reset(*config_.initialText, {});
    persistenceSuppressed_ = false;
    persistNow();
  }
}

void ChatComposer::setText(const QString& text) {
  const QString limited = cutUtf16Units(text, kMaxTextUnits);
  if (limited == text_) {
    if (limited != text) emit inputChanged();  // the field holds more than it may: make it take the cut back
    return;
  }
  text_ = limited;
  emit inputChanged();
  persistNow();
}

void ChatComposer::removeAttachmentAt(int index) {
  if (index < 0 || index >= attachments_.size()) return;
  QStringList next = attachments_;
  next.removeAt(index);
  attachments_ = next;
  emit inputChanged();
  emit stateChanged();
  persistNow();
}

void ChatComposer::appendAttachments(const QStringList& paths) {
  // With 8 attachments the room is 2, and paths beyond the first two are left out. The max below
  // is needed because mid takes a negative length as "all the rest".
  const int room = kMaxAttachments - static_cast<int>(attachments_.size());
  QStringList added;
  bool refused = false;
  for (const QString& path : paths.mid(0, std::max(room, 0))) {
    if (!config_.supportsImage && isImageAttachment(path)) {
      refused = true;
      continue;
    }
    QStringList next = attachments_;
    next.append(path);
    attachments_ = next;
    added.append(path);
    emit inputChanged();
    emit stateChanged();
    persistNow();
  }
  if (refused) showImageRefused();
  if (!added.isEmpty() && ports_.onAttachmentsAdded) ports_.onAttachmentsAdded(added);
}

void ChatComposer::appendDroppedPaths(const QStringList& paths) {
  if (isBusy()) return;
  appendAttachments(paths);
}

void ChatComposer::appendDroppedUrls(const QList<QUrl>& urls) { appendDroppedPaths(localPathsOfUrls(urls)); }

bool ChatComposer::handleKey(int key, int modifiers, bool autoRepeat, bool composing, int selectionStart,
                             int selectionEnd) {
  // False leaves the key to the text field. The ignore case answers true although nothing is done,
  // so the field does not act on the key either.
  switch (composerKeyAction(ChatKeyPress::of(key, modifiers, autoRepeat, composing), isBusy(), canSendNow())) {
    case ComposerKeyAction::toTextField:
      return false;
    case ComposerKeyAction::paste:
      requestPaste(selectionStart, selectionEnd);
      return true;
    case ComposerKeyAction::send:
      requestSend();
      return true;
    case ComposerKeyAction::ignore:
      return true;
  }
  return false;
}

int ChatComposer::pastePlainText(const QString& clipboardText, int selectionStart, int selectionEnd) {
  if (clipboardText.isEmpty()) return -1;
  const int length = static_cast<int>(text_.size());
  // A negative position means no selection, and the paste goes to the end. Otherwise the ends may
  // come in either order and are clamped to the text.
  int start = length, end = length;
  if (selectionStart >= 0 && selectionEnd >= 0) {
    start = std::clamp(std::min(selectionStart, selectionEnd), 0, length);
    end = std::clamp(std::max(selectionStart, selectionEnd), 0, length);
  }
  // The selected text is about to go, so it does not count: with 3990 units of which 20 are
  // selected, room is 4000 - 3970 = 30. A longer paste is cut to that.
  const int room = kMaxTextUnits - (length - (end - start));
  if (room <= 0) return -1;
  const QString inserted = cutUtf16Units(clipboardText, room);
  if (inserted.isEmpty()) return -1;
  text_ = text_.left(start) + inserted + text_.mid(end);
  emit inputChanged();
  persistNow();
  return start + static_cast<int>(inserted.size());
}

QCoro::Task<int> ChatComposer::handlePasteShortcut(int selectionStart, int selectionEnd) {
  QPointer<ChatComposer> self(this);
  // While busy or with full attachments only the attachment step is skipped; text can still be
  // pasted.
  if (!isBusy() && canAddAttachments()) {
    const QStringList paths = co_await clipboardAttachments_.readAttachmentPaths();
    if (!self) co_return -1;
    if (!paths.isEmpty()) {
      appendAttachments(paths);
      co_return -1;
    }
  }
  if (!ports_.clipboard) co_return -1;
  auto reading = ports_.clipboard->readPlainText();
  const QString text = co_await reading;
  if (!self) co_return -1;
  co_return pastePlainText(text, selectionStart, selectionEnd);
}

QCoro::Task<void> ChatComposer::send() {
  QPointer<ChatComposer> self(this);
  if (!canSendNow()) co_return;
  const std::optional<ChatInputPayload> payload = buildChatInputPayload(text_, attachments_);
  if (!payload) co_return;
  // Checked again here because setConfig may have switched to a model without image support after
  // an image was attached.
  if (!config_.supportsImage) {
    const bool hasImage = std::any_of(payload->attachments.begin(), payload->attachments.end(), [](const AttachmentRef& a) {
      return a.kind == AttachmentKind::image || isImageAttachment(a.path);
    });
    if (hasImage) {
      showImageRefused();
      co_return;
    }
  }
  const QString rememberedText = text_;
  const QStringList rememberedAttachments = attachments_;
  // The field is emptied before onSend is awaited, and saving stays off until the answer is known,
  // so edits in between do not write a draft.
  persistenceSuppressed_ = true;
  reset(QString(), {});
  // Removed directly, since persistNow does nothing while saving is suppressed.
  if (draftKey() && ports_.drafts) ports_.drafts->remove(*draftKey());
  if (ports_.requestFocus) ports_.requestFocus();
  bool sent = false;
  if (ports_.onSend) {
    auto call = ports_.onSend(*payload);
    sent = co_await call;
  }
  if (!self) co_return;
  if (sent) {
    persistenceSuppressed_ = false;
  } else {
    // Reached when the send is refused or there is no onSend: the remembered input returns, and
    // persistNow stores again the draft removed above.
    reset(rememberedText, rememberedAttachments);
    persistenceSuppressed_ = false;
    persistNow();
  }
  if (ports_.requestFocus) ports_.requestFocus();
}

QCoro::Task<void> ChatComposer::stop() {
  // A replay is stopped through its own callback, and onStop is then not called even if the host
  // is also generating.
  if (config_.replaying) {
    if (ports_.onStopReplay) ports_.onStopReplay();
    co_return;
  }
  if (ports_.onStop) co_await ports_.onStop();
}

QCoro::Task<void> ChatComposer::pickFiles() {
  QPointer<ChatComposer> self(this);
  if (!ports_.picker || !canAddAttachments()) co_return;
  auto picking = ports_.picker->pickFiles();
  const QStringList files = co_await picking;
  if (!self) co_return;
  QStringList paths;
  for (const QString& file : files) {
    if (!file.isEmpty()) paths.append(file);
  }
  if (!paths.isEmpty()) appendAttachments(paths);
}

QCoro::Task<void> ChatComposer::pickFolder() {
  QPointer<ChatComposer> self(this);
  if (!ports_.picker || !canAddAttachments()) co_return;
  auto picking = ports_.picker->pickFolder();
  const std::optional<QString> folder = co_await picking;
  if (!self || !folder) co_return;
  const QString trimmed = folder->trimmed();
  if (!trimmed.isEmpty()) appendAttachments({trimmed});
}

void ChatComposer::requestSend() { startDetached(send()); }
void ChatComposer::requestStop() { startDetached(stop()); }
void ChatComposer::requestPickFiles() { startDetached(pickFiles()); }
void ChatComposer::requestPickFolder() { startDetached(pickFolder()); }

void ChatComposer::requestPaste(int selectionStart, int selectionEnd) {
  // The pointer and positions are parameters, not captures: a coroutine copies its parameters into
  // its frame, while captures would die with this temporary lambda at the end of the statement.
  startDetached([](QPointer<ChatComposer> self, int start, int end) -> QCoro::Task<void> {
    const int caret = co_await self->handlePasteShortcut(start, end);
    if (self && caret >= 0) emit self->caretRequested(caret);
  }(QPointer<ChatComposer>(this), selectionStart, selectionEnd));
}

void ChatComposer::persistNow() {
  if (persistenceSuppressed_ || !draftReady_ || !draftKey() || !ports_.drafts) return;
  const ChatInputDraft draft{text_, attachments_};
  // Empty input removes the stored draft instead of saving a blank one.
  if (draft.isEmpty()) {
    ports_.drafts->remove(*draftKey());
  } else {
    ports_.drafts->upsert(*draftKey(), draft);
  }
}

// Does not save by itself; callers choose whether persistNow follows.
void ChatComposer::reset(const QString& text, const QStringList& attachments) {
  text_ = text;
  attachments_ = attachments;
  emit inputChanged();
  emit stateChanged();
}

void ChatComposer::showImageRefused() {
  if (ports_.messages) ports_.messages->show(QString::fromUtf8(kImageRefusedText), std::chrono::seconds(4));
}

std::optional<QString> ChatComposer::draftKey() const {
  // A blank key counts as no key, which turns draft keeping off.
  if (!config_.draftKey || config_.draftKey->trimmed().isEmpty()) return std::nullopt;
  return config_.draftKey->trimmed();
}

}  // namespace dorvane
