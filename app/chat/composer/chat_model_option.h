#pragma once

// The models a chat can send with, as the stored model list gives them, and the thinking-level rules of the
// model menu.
#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace dorvane {

struct ChatModelOption {
  QString id;
  QString name;
  QString iconUrl;
  QStringList inputs = {QStringLiteral("text")};
  QStringList supportedThinkingLevels;
  std::optional<QString> defaultThinkingLevel;

  // The name when not blank, else the id.
  QString label() const;
  bool supportsImage() const;
  bool supportsThinking() const { return !supportedThinkingLevels.isEmpty(); }
  // The supported levels trimmed, without empty ones and without "off" in any case.
  QStringList intensityLevels() const;
  // An option for an id the list does not hold: no name or icon, text only, no levels.
  static ChatModelOption substitute(const QString& id);
  bool operator==(const ChatModelOption&) const = default;
};

// The stored list ("sorvell_model_list"): options in order, blank and repeated ids dropped, and an entry with a
// value of the wrong type skipped; a text that is not a JSON array gives none at all.
QList<ChatModelOption> parseChatModelOptions(const QString& storedJson);
// The model a new screen starts with, given the engine's runtime model reference ("provider/model") or none.
QString resolveInitialModelId(const QList<ChatModelOption>& options, const std::optional<QString>& runtimeRef);
// Each option's default level replaced by the user's chosen level for it, where there is one.
QList<ChatModelOption> liveChatModels(const QList<ChatModelOption>& options, const QMap<QString, QString>& levels);

QString thinkingLevelLabel(const QString& level);
// None when the model cannot think.
std::optional<QString> resolveThinkingLevelForModel(const ChatModelOption& option);
// The level that switching thinking on selects.
QString fallbackOnThinkingLevel(const ChatModelOption& option);
// Trimmed; of a non-empty id only the part after its last "/", trimmed.
QString normalizeModelId(const QString& id);
bool isSameModelId(const QString& a, const QString& b);
bool isThinkingOff(const std::optional<QString>& level);
// The first option that is the same model, else a substitute with the normalised id.
ChatModelOption selectedModelOption(const QList<ChatModelOption>& options, const QString& selectedId);

}  // namespace dorvane
