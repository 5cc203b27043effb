#pragma once

// The message composer's rules: its text and attachments, adding attachments (at most 10, images only when
// the model reads them), pasting text within the 4000-unit limit, the Enter key, building the payload, keeping
// the home draft's unsent input, and giving everything back exactly when a send is refused.
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "chat/composer/chat_input_drafts.h"
#include "chat/composer/chat_input_payload.h"
#include "chat/core/chat_platform_ports.h"

namespace dorvane {

class MessageBarService;

// Where the composer keeps the home draft's input (ChatInputDraftsNotifier in the application).
class ComposerDraftStore {
 public:
  virtual ~ComposerDraftStore() = default;
  virtual QCoro::Task<void> loadForCurrentUser() = 0;
  virtual std::optional<ChatInputDraft> getDraft(const QString& key) const = 0;
  virtual void upsert(const QString& key, const ChatInputDraft& draft) = 0;
  virtual void remove(const QString& key) = 0;
};

class ChatInputDraftsStoreAdapter final : public ComposerDraftStore {
 public:
  explicit ChatInputDraftsStoreAdapter(ChatInputDraftsNotifier& drafts) : drafts_(drafts) {}
  QCoro::Task<void> loadForCurrentUser() override { return drafts_.loadForCurrentUser(); }
  std::optional<ChatInputDraft> getDraft(const QString& key) const override { return drafts_.getDraft(key); }
  void upsert(const QString& key, const ChatInputDraft& draft) override { drafts_.upsert(key, draft); }
  void remove(const QString& key) override { drafts_.remove(key); }

 private:
  ChatInputDraftsNotifier& drafts_;
};

class ChatComposer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY inputChanged)
  Q_PROPERTY(QStringList attachments READ attachments NOTIFY inputChanged)
  Q_PROPERTY(bool hasSendableContent READ hasSendableContent NOTIFY inputChanged)
  Q_PROPERTY(bool canAddAttachments READ canAddAttachments NOTIFY stateChanged)
  Q_PROPERTY(bool canSendNow READ canSendNow NOTIFY stateChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY stateChanged)
  Q_PROPERTY(bool replaying READ replaying NOTIFY stateChanged)
  Q_PROPERTY(bool supportsImage READ supportsImage NOTIFY stateChanged)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY stateChanged)
  Q_PROPERTY(QString attachTooltip READ attachTooltip NOTIFY stateChanged)

 public:
  static constexpr int kMaxAttachments = 10;
  static constexpr int kMaxTextUnits = 4000;
  static constexpr char kImageRefusedText[] = "当前模型不支持图片，请切换支持识图的模型后再试";

  struct Ports {
    ComposerDraftStore* drafts = nullptr;
    ChatClipboard* clipboard = nullptr;
    ChatFilePicker* picker = nullptr;
    MessageBarService* messages = nullptr;
    std::function<QCoro::Task<bool>(ChatInputPayload)> onSend;
    std::function<QCoro::Task<void>()> onStop;
    std::function<void()> onStopReplay;
    std::function<void(QStringList)> onAttachmentsAdded;
    std::function<void()> onDropSinkReady;
    std::function<void()> requestFocus;
  };
  struct Config {
    bool isBusy = false;
    bool canSend = false;
    bool supportsImage = false;
    bool replaying = false;
    std::optional<QString> hintText;
    std::optional<QString> initialText;
    std::optional<QString> draftKey;
  };

  ChatComposer(Ports ports, Config config, QObject* parent = nullptr);

  const QString& text() const { return text_; }
  const QStringList& attachments() const { return attachments_; }
  bool hasSendableContent() const { return !text_.trimmed().isEmpty() || !attachments_.isEmpty(); }
  bool isBusy() const { return config_.isBusy || config_.replaying; }
  bool replaying() const { return config_.replaying; }
  bool supportsImage() const { return config_.supportsImage; }
  bool canSendNow() const { return config_.canSend && !isBusy(); }
  bool canAddAttachments() const { return !isBusy() && attachments_.size() < kMaxAttachments; }
  bool isDraftReady() const { return draftReady_; }
  QString placeholder() const;
  QString attachTooltip() const;

  // Starts the draft bootstrap (not awaited by anyone).
  void start();
  // The host rebuilt the composer with new inputs.
  void setConfig(Config config);

  // The text field changed (typing, an input method committing, undo): kept within 4000 units.
  Q_INVOKABLE void setText(const QString& text);
  Q_INVOKABLE void removeAttachmentAt(int index);
  // Adds paths as the attach menu, drops and paste do.
  void appendAttachments(const QStringList& paths);
  // The host's own drop area feeds paths through this; nothing while busy.
  Q_INVOKABLE void appendDroppedPaths(const QStringList& paths);
  // A drop's URLs: the local files' paths, blank and non-local ones left out.
  Q_INVOKABLE void appendDroppedUrls(const QList<QUrl>& urls);
  // A key press that reached the text field (its key and Qt::KeyboardModifiers; `composing`: an input method's
  // preedit is not empty): the paste shortcut, and Enter that sends. True when taken; the field handles the rest.
  Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat, bool composing, int selectionStart,
                             int selectionEnd);
  // Pastes `clipboardText` over the selection; answers the caret position after it, or -1 when nothing changed.
  int pastePlainText(const QString& clipboardText, int selectionStart, int selectionEnd);
  // The paste shortcut: clipboard attachments first (none on this platform), else its text. Answers the caret.
  QCoro::Task<int> handlePasteShortcut(int selectionStart, int selectionEnd);
  QCoro::Task<void> send();
  QCoro::Task<void> stop();
  QCoro::Task<void> pickFiles();
  QCoro::Task<void> pickFolder();
  // For QML: the same, started without waiting.
  Q_INVOKABLE void requestSend();
  Q_INVOKABLE void requestStop();
  Q_INVOKABLE void requestPickFiles();
  Q_INVOKABLE void requestPickFolder();
  // The paste shortcut; the text field moves its caret on caretRequested.
  Q_INVOKABLE void requestPaste(int selectionStart, int selectionEnd);
  // The host's flush signal changed: write the draft now.
  void persistNow();

 signals:
  void inputChanged();
  void stateChanged();
  void caretRequested(int position);

 private:
  QCoro::Task<void> bootstrap();
  void reset(const QString& text, const QStringList& attachments);
  void showImageRefused();
  std::optional<QString> draftKey() const;

  Ports ports_;
  Config config_;
  QString text_;
  QStringList attachments_;
  ClipboardAttachmentService clipboardAttachments_;
  bool draftReady_ = false;
  bool persistenceSuppressed_ = false;
};

}  // namespace dorvane
