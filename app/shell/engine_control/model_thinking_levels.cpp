/*
 * Turns the stored model list and the user's stored choices into one effective level per model,
 * and changes such a choice on request. computeModelThinkingLevels parses the list, takes the
 * choices from loadThinkingOverrides and lets resolveEffectiveThinkingLevel pick, and reload
 * publishes the resulting map. setLevel checks a choice against the same stored list, then
 * publishes, stores and pushes it in that order. Since it can suspend while storing and pushing,
 * it holds a shared flag that tells it whether the notifier still exists.
 */
#include "shell/engine_control/model_thinking_levels.h"

#include "backend/app_logger.h"
#include "backend/model_thinking_meta.h"
#include "backend/preferences.h"
#include "backend/sorvell_service.h"
#include "backend/tracking_service.h"

namespace dorvane {
namespace {

// A missing preference reads as empty text, so callers need one test for both.
QString storedLevel(const Preferences& preferences, const char* key) {
  return preferences.getString(QString::fromLatin1(key)).value_or(QString());
}

QString trimmedOrEmpty(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

bool isLevelOff(const QString& level) { return level.toLower() == QLatin1String(kThinkingOff); }

}  // namespace

QStringList parseSupportedThinkingLevels(const Json& value) {
  if (!value.is_array()) return {};
  // Wraps the array in an object because the item rules live in ModelThinkingMeta, which reads it
  // from this field.
  return ModelThinkingMeta::fromJson(Json{{"supportedThinkingLevels", value}}).supportedThinkingLevels;
}

std::optional<QString> resolveEffectiveThinkingLevel(const std::optional<QString>& storedDefault,
                                                     const std::optional<QString>& override,
                                                     const QStringList& supported) {
  if (supported.isEmpty()) return std::nullopt;
  const QString chosen = trimmedOrEmpty(override);
  if (!chosen.isEmpty()) {
    // Answers the lowercase constant even when the list lacks it: "OFF" against [low, high] gives
    // "off".
    if (isLevelOff(chosen)) return QString::fromLatin1(kThinkingOff);
    if (supported.contains(chosen)) return chosen;
  }
  const QString fallback = trimmedOrEmpty(storedDefault);
  // Here "off" has no special standing: a default of "off" against [low, high] is not listed, so
  // the loop below answers "low".
  if (!fallback.isEmpty() && supported.contains(fallback)) return fallback;
  for (const QString& level : supported) {
    if (!isLevelOff(level)) return level;
  }
  // Reached only when every listed level reads as off, for example [Off]; the check at the top
  // guarantees a first item.
  return supported.first();
}

std::optional<QString> storedDefaultThinkingLevel(const Json& model) {
  // A present but blank text still ends the search here, so defaultThinking is not consulted and
  // the resolver moves on to the supported list.
  if (auto level = optionalText(model, "defaultThinkingLevel", "defaultThinkingLevel")) return level->trimmed();
  if (auto level = optionalText(model, "defaultThinking", "defaultThinking")) return level->trimmed();
  return std::nullopt;
}

ThinkingLevels loadThinkingOverrides(const Preferences& preferences) {
  const QString stored = storedLevel(preferences, kSorvellModelThinkingOverridesKey);
  if (stored.isEmpty()) return {};
  ThinkingLevels overrides;
  try {
    const Json decoded = parseJsonText(stored.toUtf8());
    if (!decoded.is_object()) return {};
    for (const auto& [key, value] : decoded.items()) {
      const QString model = fromUtf8(key).trimmed();
      const QString level = value.is_null() ? QString() : textOf(value).trimmed();
      if (!model.isEmpty() && !level.isEmpty()) overrides.insert(model, level);
    }
  } catch (...) {
    // One entry that throws discards the entries already collected too, so callers never get a
    // partly read set.
    return {};
  }
  return overrides;
}

QCoro::Task<void> saveThinkingOverrides(Preferences& preferences, ThinkingLevels overrides) {
  const QString key = QString::fromLatin1(kSorvellModelThinkingOverridesKey);
  if (overrides.isEmpty()) {
    co_await preferences.remove(key);
    co_return;
  }
  Json object = Json::object();
  for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) object[utf8(it.key())] = utf8(it.value());
  co_await preferences.setString(key, dumpJsonText(object));
}

ThinkingLevels computeModelThinkingLevels(const Preferences& preferences) {
  const QString stored = storedLevel(preferences, kSorvellModelListKey);
  if (stored.isEmpty()) return {};
  const ThinkingLevels overrides = loadThinkingOverrides(preferences);
  ThinkingLevels levels;
  try {
    const Json list = parseJsonText(stored.toUtf8());
    if (!list.is_array()) return {};
    for (const Json& model : list) {
      if (!model.is_object()) continue;
      const QString id = optionalText(model, "id", "id").value_or(QString()).trimmed();
      if (id.isEmpty()) continue;
      const QStringList supported = parseSupportedThinkingLevels(member(model, "supportedThinkingLevels"));
      if (supported.isEmpty()) continue;
      // A model without an override yields an empty text here, which the resolver treats as no
      // choice. The lookup relies on both the ids and the override keys being trimmed.
      const std::optional<QString> effective =
          resolveEffectiveThinkingLevel(storedDefaultThinkingLevel(model), overrides.value(id), supported);
      if (effective && !effective->isEmpty()) levels.insert(id, *effective);
    }
  } catch (const std::exception& error) {
    AppLogger::warning(QStringLiteral("[ModelThinking] 解析模型思考等级失败: ") + QString::fromUtf8(error.what()));
    return {};
  }
  return levels;
}

ModelThinkingLevelsNotifier::ModelThinkingLevelsNotifier(Preferences& preferences, TrackingService& tracking,
                                                         RefreshConfig refreshConfig, QObject* parent)
    : QObject(parent), preferences_(preferences), tracking_(tracking), refreshConfig_(std::move(refreshConfig)) {}

// A setLevel call still suspended holds its own copy of the pointer and reads false from it once
// it resumes.
ModelThinkingLevelsNotifier::~ModelThinkingLevelsNotifier() { *alive_ = false; }

void ModelThinkingLevelsNotifier::publish(ThinkingLevels levels) {
  // An equal map emits nothing, so a reload without changes stays silent for listeners.
  if (levels == levels_) return;
  ThinkingLevels previous = std::exchange(levels_, std::move(levels));
  emit levelsChanged(previous, levels_);
}

QCoro::Task<void> ModelThinkingLevelsNotifier::reload() {
  // The preferences are loaded once at start, before anything reads them; the copy answers at once.
  publish(computeModelThinkingLevels(preferences_));
  co_return;
}

QCoro::Task<bool> ModelThinkingLevelsNotifier::setLevel(QString modelId, QString level) {
  // Copied into the coroutine frame, so the flag can be read after the notifier and its member are
  // gone.
  const auto alive = alive_;
  modelId = modelId.trimmed();
  level = level.trimmed();
  if (modelId.isEmpty() || level.isEmpty()) co_return false;
  const QString stored = storedLevel(preferences_, kSorvellModelListKey);
  if (stored.isEmpty()) co_return false;

  QStringList supported;
  try {
    const Json list = parseJsonText(stored.toUtf8());
    if (list.is_array()) {
      for (const Json& model : list) {
        if (!model.is_object()) continue;
        if (optionalText(model, "id", "id").value_or(QString()).trimmed() != modelId) continue;
        supported = parseSupportedThinkingLevels(member(model, "supportedThinkingLevels"));
        break;
      }
    }
  } catch (const std::exception& error) {
    AppLogger::warning(QStringLiteral("[ModelThinking] 校验模型失败: ") + QString::fromUtf8(error.what()));
    co_return false;
  }
  if (supported.isEmpty()) co_return false;
  if (isLevelOff(level)) {
    level = QString::fromLatin1(kThinkingOff);
  } else if (!supported.contains(level)) {
    co_return false;
  }
  if (levels_.value(modelId) == level) co_return true;

  ThinkingLevels next = levels_;
  next.insert(modelId, level);
  publish(std::move(next));
  // Reads the choices afresh instead of storing the published map, which also holds defaults the
  // user never chose; saving those would pin them against later changes of the backend's default.
  ThinkingLevels overrides = loadThinkingOverrides(preferences_);
  overrides.insert(modelId, level);
  co_await saveThinkingOverrides(preferences_, overrides);
  // refreshConfig_ is a member, so the flag must be read before the call.
  if (!*alive) co_return false;

  try {
    const bool pushed = co_await refreshConfig_();
    // Success touches no member and needs no look at the flag; the failure path reports through
    // tracking_ and does.
    if (pushed) co_return true;
    if (!*alive) co_return false;
    AppLogger::warning(QStringLiteral("[ModelThinking] setLevel 后 setModelConfig 失败: model=%1 level=%2")
                           .arg(modelId, level));
    tracking_.trackSystemException(QString::fromUtf8(kErrorLevelError),
                                   QStringLiteral("思考等级变更后 setModelConfig 失败: %1=%2").arg(modelId, level),
                                   QStringLiteral("Borvik模型配置失败"));
  } catch (...) {
    if (!*alive) co_return false;
    const std::exception_ptr error = std::current_exception();
    const QString text = errorText(error);
    AppLogger::error(QStringLiteral("[ModelThinking] setLevel 下发配置异常: ") + text);
    tracking_.trackSystemException(QString::fromUtf8(kErrorLevelError), text, QStringLiteral("Borvik模型配置失败"),
                                   std::nullopt, error);
  }
  co_return false;
}

}  // namespace dorvane
