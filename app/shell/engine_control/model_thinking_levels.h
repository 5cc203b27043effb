#pragma once

// The thinking level of each model: the backend's list and default (in the stored model list) and the user's
// choice per model (the overrides, kept in the preferences) give each model's effective level, which the
// engine receives as the model's defaultThinking. The level names are the backend's texts; only "off" (always
// allowed as a choice) and "high" (sent for a model without levels) mean something here.
#include <functional>
#include <optional>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "backend/json_text.h"

namespace dorvane {

class Preferences;
class TrackingService;

using ThinkingLevels = QMap<QString, QString>;  // model id -> level

inline constexpr char kThinkingOff[] = "off";

// An array's text items, trimmed, empty ones dropped; nothing for any other value.
QStringList parseSupportedThinkingLevels(const Json& value);

// The level a model runs with: none without supported levels; else the override when it reads "off" (in any
// case) or is listed exactly; else the stored default when listed exactly; else the first level that is not
// "off"; else the first level.
std::optional<QString> resolveEffectiveThinkingLevel(const std::optional<QString>& storedDefault,
                                                     const std::optional<QString>& override,
                                                     const QStringList& supported);

// A stored model's default level: "defaultThinkingLevel" trimmed when present, else "defaultThinking" trimmed
// when present, else none. JsonTypeError when the one consulted is present but not a text.
std::optional<QString> storedDefaultThinkingLevel(const Json& model);

// The user's choices ("sorvell_model_thinking_overrides"), entries with a blank key or value dropped; empty when
// missing or unreadable.
ThinkingLevels loadThinkingOverrides(const Preferences& preferences);
// Writes the choices, or removes the preference when there are none.
QCoro::Task<void> saveThinkingOverrides(Preferences& preferences, ThinkingLevels overrides);

// The effective level of every stored model that has levels; empty (with a warning) when the list is unreadable.
ThinkingLevels computeModelThinkingLevels(const Preferences& preferences);

// The application's one holder of the effective levels. It starts empty, is filled by reload() (after each
// successful model-token refresh) and changed entry by entry by setLevel(), which also stores the choice and
// pushes the model configuration again.
class ModelThinkingLevelsNotifier : public QObject {
  Q_OBJECT

 public:
  // Pushes the model configuration; true when the engine accepted it.
  using RefreshConfig = std::function<QCoro::Task<bool>()>;

  ModelThinkingLevelsNotifier(Preferences& preferences, TrackingService& tracking, RefreshConfig refreshConfig,
                              QObject* parent = nullptr);
  ~ModelThinkingLevelsNotifier() override;

  const ThinkingLevels& levels() const { return levels_; }
  // The model's level, empty when it has none.
  Q_INVOKABLE QString levelFor(const QString& modelId) const { return levels_.value(modelId); }

  QCoro::Task<void> reload();
  // True when the level is in force in the engine (or already was). False for a blank argument, an unknown
  // model or one without levels, a level the model does not list (other than "off", in any case), or a failed
  // push, after which the new level stays published and stored.
  QCoro::Task<bool> setLevel(QString modelId, QString level);

 signals:
  void levelsChanged(const dorvane::ThinkingLevels& previous, const dorvane::ThinkingLevels& current);

 private:
  void publish(ThinkingLevels levels);

  Preferences& preferences_;
  TrackingService& tracking_;
  RefreshConfig refreshConfig_;
  ThinkingLevels levels_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dorvane
