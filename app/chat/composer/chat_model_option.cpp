/*
 * Turns the stored JSON model list into options and works out which model and thinking level
 * apply. Parsing keeps the stored order and drops repeated ids, so the first option can serve as
 * the fallback model. The user's chosen levels are laid over a copy of that list, and the level
 * rules then read the result from defaultThinkingLevel. The functions share no state, and bad JSON
 * ends in a shorter or empty list instead of an exception.
 */
#include "chat/composer/chat_model_option.h"

#include <stdexcept>

#include <QSet>

#include <nlohmann/json.hpp>

namespace dorvane {
namespace {

// An absent key and a null both give an empty string; any other non-string value makes get throw,
// which parseChatModelOptions catches for that entry.
QString stringAt(const nlohmann::json& object, const char* key) {
  if (!object.contains(key) || object.at(key).is_null()) return {};
  return QString::fromStdString(object.at(key).get<std::string>()).trimmed();
}

QStringList stringsAt(const nlohmann::json& object, const char* key) {
  QStringList out;
  if (!object.contains(key) || object.at(key).is_null()) return out;
  // Throwing drops the whole entry. Returning an empty list instead would let "input":"image" pass
  // as a text-only model.
  if (!object.at(key).is_array()) throw std::invalid_argument(key);
  for (const auto& item : object.at(key)) {
    // A non-string item costs only itself: ["low", 3] gives ["low"].
    if (!item.is_string()) continue;
    const QString text = QString::fromStdString(item.get<std::string>()).trimmed();
    if (!text.isEmpty()) out.append(text);
  }
  return out;
}

QStringList trimmedNonEmpty(const QStringList& levels) {
  QStringList out;
  for (const QString& level : levels) {
    if (!level.trimmed().isEmpty()) out.append(level.trimmed());
  }
  return out;
}

// Overload resolution picks this one for a plain QString. Unlike the optional overload further
// down, it does not count blank text as off, so a model without a default level still gets its
// first real level.
bool isThinkingOff(const QString& level) { return level.trimmed().toLower() == QLatin1String("off"); }

}  // namespace

QString ChatModelOption::label() const { return name.trimmed().isEmpty() ? id : name; }

bool ChatModelOption::supportsImage() const {
  for (const QString& input : inputs) {
    if (input.trimmed().toLower() == QLatin1String("image")) return true;
  }
  return false;
}

QStringList ChatModelOption::intensityLevels() const {
  QStringList out;
  for (const QString& level : trimmedNonEmpty(supportedThinkingLevels)) {
    if (!isThinkingOff(level)) out.append(level);
  }
  return out;
}

ChatModelOption ChatModelOption::substitute(const QString& id) {
  ChatModelOption option;
  option.id = id;
  return option;
}

QList<ChatModelOption> parseChatModelOptions(const QString& storedJson) {
  if (storedJson.trimmed().isEmpty()) return {};
  try {
    const nlohmann::json list = nlohmann::json::parse(storedJson.toStdString());
    if (!list.is_array()) return {};
    QList<ChatModelOption> options;
    QSet<QString> seen;
    for (const auto& object : list) {
      if (!object.is_object()) continue;
      ChatModelOption option;
      try {
        option.inputs = stringsAt(object, "input");
        if (option.inputs.isEmpty()) option.inputs = {QStringLiteral("text")};
        option.supportedThinkingLevels = stringsAt(object, "supportedThinkingLevels");
        // The presence of the first key decides, not its value: a null or blank
        // "defaultThinkingLevel" still hides "defaultThinking".
        const QString level = object.contains("defaultThinkingLevel") ? stringAt(object, "defaultThinkingLevel")
                                                                      : stringAt(object, "defaultThinking");
        if (!level.isEmpty()) option.defaultThinkingLevel = level;
        option.id = stringAt(object, "id");
        option.name = stringAt(object, "name");
        option.iconUrl = stringAt(object, "modelIconUrl");
      } catch (const std::exception&) {
        // One entry with a value of the wrong type costs that entry, not every model.
        continue;
      }
      // An id is recorded only once its entry has parsed, so a broken entry does not block a later
      // good one with the same id.
      if (option.id.isEmpty() || seen.contains(option.id)) continue;
      seen.insert(option.id);
      options.append(option);
    }
    return options;
  } catch (const std::exception&) {
    return {};
  }
}

QString resolveInitialModelId(const QList<ChatModelOption>& options, const std::optional<QString>& runtimeRef) {
  const QString ref = runtimeRef.value_or(QString());
  const qsizetype slash = ref.lastIndexOf(QLatin1Char('/'));
  const QString candidate = (slash >= 0 ? ref.mid(slash + 1) : ref).trimmed();
  if (!candidate.isEmpty()) {
    for (const ChatModelOption& option : options) {
      if (option.id == candidate) return candidate;
    }
  }
  // An unknown model gives way to the first option, but with no options the reference's own model
  // is kept: "p/x" gives "x".
  return options.isEmpty() ? candidate : options.first().id;
}

QList<ChatModelOption> liveChatModels(const QList<ChatModelOption>& options, const QMap<QString, QString>& levels) {
  if (levels.isEmpty()) return options;
  // The loop below writes through non-const references, which detaches this copy, so the caller's
  // list stays unchanged.
  QList<ChatModelOption> live = options;
  for (ChatModelOption& option : live) {
    const auto it = levels.constFind(option.id);
    if (it != levels.cend() && option.defaultThinkingLevel != *it) option.defaultThinkingLevel = *it;
  }
  return live;
}

QString thinkingLevelLabel(const QString& level) {
  const QString key = level.trimmed().toLower();
  if (key == QLatin1String("off")) return QStringLiteral("关");
  if (key == QLatin1String("low") || key == QLatin1String("minimal")) return QStringLiteral("低");
  if (key == QLatin1String("medium")) return QStringLiteral("中");
  if (key == QLatin1String("high")) return QStringLiteral("高");
  if (key == QLatin1String("max") || key == QLatin1String("xhigh") || key == QLatin1String("ultra")) {
    return QStringLiteral("超高");
  }
  return level.trimmed().isEmpty() ? level : level.trimmed();
}

// A stored "off" wins even when the model does not list it. Any other stored level must match a
// listed one exactly, case included; with "low" and "high" listed, "max" falls through to "low".
std::optional<QString> resolveThinkingLevelForModel(const ChatModelOption& option) {
  const QStringList levels = trimmedNonEmpty(option.supportedThinkingLevels);
  if (levels.isEmpty()) return std::nullopt;
  const QString current = option.defaultThinkingLevel.value_or(QString()).trimmed();
  if (isThinkingOff(current)) return QStringLiteral("off");
  if (!current.isEmpty() && levels.contains(current)) return current;
  for (const QString& level : levels) {
    if (!isThinkingOff(level)) return level;
  }
  // Reached only when every listed level is a form of "off"; the listed spelling is returned.
  return levels.first();
}

// Keeps the current level if it is already on; a model with nothing but "off" stays at "off".
QString fallbackOnThinkingLevel(const ChatModelOption& option) {
  const std::optional<QString> current = resolveThinkingLevelForModel(option);
  if (current && !isThinkingOff(*current)) return *current;
  const QStringList intensity = option.intensityLevels();
  return intensity.isEmpty() ? QStringLiteral("off") : intensity.first();
}

QString normalizeModelId(const QString& id) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) return {};
  // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole id. The second trim handles a
  // space after the slash, as in "p/ gpt".
  return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
}

bool isSameModelId(const QString& a, const QString& b) { return normalizeModelId(a) == normalizeModelId(b); }

bool isThinkingOff(const std::optional<QString>& level) {
  const QString key = level.value_or(QString()).trimmed().toLower();
  return key.isEmpty() || key == QLatin1String("off");
}

ChatModelOption selectedModelOption(const QList<ChatModelOption>& options, const QString& selectedId) {
  for (const ChatModelOption& option : options) {
    if (isSameModelId(option.id, selectedId)) return option;
  }
  return ChatModelOption::substitute(normalizeModelId(selectedId));
}

}  // namespace dorvane
