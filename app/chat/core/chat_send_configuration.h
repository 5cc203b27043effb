#pragma once

// The choices a chat screen sends with (model, thinking level, expert, working folder) and its prefill, the
// rules that derive the send folder and the role text, and the send and retry path into the controller.
#include <functional>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "cases/case_holders.h"
#include "account/experts/expert_holders.h"
#include "account/experts/expert_role_source.h"
#include "chat/composer/chat_input_payload.h"
#include "chat/composer/chat_model_option.h"
#include "chat/core/chat_case_context.h"
#include "chat/core/chat_send_target.h"
#include "conversation/chat_session_state.h"

namespace dorvane {

// Shared by every chat screen: the last loaded model list and the model a new screen starts with.
struct ChatModelCache {
  QList<ChatModelOption> options;
  QString startModelId;
};

class ChatSendConfiguration : public QObject {
  Q_OBJECT

 public:
  struct Ports {
    // The stored model list (JSON text) and the engine's runtime model reference.
    std::function<QString()> storedModelList;
    std::function<std::optional<QString>()> runtimeModelRef;
    std::function<QMap<QString, QString>()> thinkingLevels;
    std::function<QCoro::Task<bool>(QString, QString)> setThinkingLevel;
    std::function<QCoro::Task<void>(QString)> storeSelectedModelId;
    std::function<void(QString event, nlohmann::ordered_json properties)> track;
    ExpertHolders* experts = nullptr;
    ExpertRoleSource* roles = nullptr;
    // The default expert prompt's text, none when missing or unreadable.
    std::function<std::optional<QString>()> defaultPromptText;
    std::function<QString()> newDefaultFolder;
    // The cases and the session list; none: no case, nothing recorded.
    ChatCaseContext* cases = nullptr;
    // The screen and its controller; none: always shown, nothing sent.
    ChatSendTarget* target = nullptr;
  };

  ChatSendConfiguration(ChatModelCache& cache, Ports ports, bool isDraftScreen, QObject* parent = nullptr);

  const QList<ChatModelOption>& models() const { return models_; }
  QList<ChatModelOption> liveModels() const;
  const QString& selectedModelId() const { return modelId_; }
  const std::optional<Expert>& selectedExpert() const { return expert_; }
  const std::optional<QString>& selectedFolder() const { return folder_; }
  const std::optional<QString>& defaultFolder() const { return defaultFolder_; }
  const std::optional<QString>& prefillText() const { return prefill_; }

  ChatSessionConfig currentConfig() const;
  ChatModelOption selectedModelOption() const;
  QString selectedModelLabel() const { return selectedModelOption().label().trimmed(); }
  bool selectedModelSupportsImage() const { return selectedModelOption().supportsImage(); }
  std::optional<QString> effectiveWorkingDirectory() const;

  QCoro::Task<void> loadConfig();
  QCoro::Task<void> selectModel(QString modelId);
  QCoro::Task<void> selectThinkingLevel(QString modelId, QString level);
  void selectExpert(std::optional<Expert> expert);
  void selectWorkingDirectory(std::optional<QString> folder);
  void applySelectedCaseWorkspace(const QString& sessionRef);
  void resetDraftWorkspaceToDefault();
  void consumePendingDraftIfNeeded();
  void setPrefill(std::optional<QString> text);
  // The stored thinking levels changed (chosen on any screen, or reloaded): what shows them reads them again.
  void thinkingLevelsChanged() { emit changed(); }
  void setDraftScreen(bool isDraftScreen) { isDraftScreen_ = isDraftScreen; }

  QCoro::Task<std::optional<QString>> resolveRoleText();
  // The case's folder, the selected, the default, else a new default folder (kept as the default).
  QString resolveWorkingDirectoryForSend();
  QCoro::Task<ChatSessionConfig> buildSendConfig();
  QCoro::Task<bool> send(ChatInputPayload payload);
  QCoro::Task<bool> retry();

 signals:
  void changed();
  // The prefill was set (also to the same text again or to none): the composer starts over with it.
  void prefillChanged();

 private:
  void syncControllerConfig();
  void trackEvent(const char* event, nlohmann::ordered_json properties);

  ChatModelCache& cache_;
  Ports ports_;
  bool isDraftScreen_;
  QList<ChatModelOption> models_;
  QString modelId_;
  std::optional<Expert> expert_;
  std::optional<QString> folder_;
  std::optional<QString> defaultFolder_;
  std::optional<QString> prefill_;
};

}  // namespace dorvane
