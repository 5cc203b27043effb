/*
 * Converts plugin on/off states between JSON text and StoredPluginStates, working on memory alone.
 * Writing lists just the names that are switched off, and reading takes what is not listed as
 * having no stored state. Reading is lenient: unusable text gives empty states, and an unusable
 * entry is skipped without losing the others.
 */
#include "skills/plugins/plugin_state_file.h"

#include "backend/json_text.h"

namespace dorvane {

namespace {

// A value that is not an array counts as an empty list, and blank elements are dropped.
QStringList textList(const Json& value) {
  QStringList texts;
  if (!value.is_array()) return texts;
  for (const Json& element : value) {
    const QString text = textOf(element).trimmed();
    if (!text.isEmpty()) texts.append(text);
  }
  return texts;
}

Json disabledNames(const QMap<QString, bool>& states) {
  Json names = Json::array();
  // QMap keeps its keys sorted by code unit and unique.
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    // States of a = true and b = false give ["b"]; the true one is not written and so does not
    // come back on reading.
    if (!it.value()) names.push_back(utf8(it.key()));
  }
  return names;
}

// ISO 8601 in UTC with milliseconds; QDateTime holds no microseconds, so the longer form never arises.
QString isoUtc(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

}  // namespace

// Skill names with a path separator, such as "a/b", are dropped on reading; server names are not
// held to this.
bool isPluginSkillIdentifier(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

StoredPluginStates parsePluginStateFile(const QByteArray& text) {
  StoredPluginStates states;
  Json root;
  try {
    root = parseJsonText(text, KeepSource::no);
  } catch (const std::exception&) {
    return states;
  }
  if (!root.is_object()) return states;
  const Json& plugins = member(root, "plugins");
  if (!plugins.is_object()) return states;
  for (auto it = plugins.begin(); it != plugins.end(); ++it) {
    const QString name = fromUtf8(it.key()).trimmed();
    if (name.isEmpty() || !it.value().is_object()) continue;
    const Json& entry = it.value();
    StoredPluginState state;
    const Json& enabled = member(entry, "enabled");
    // Only a JSON boolean can switch a plugin off: a missing member or the text "false" leaves it
    // on.
    state.enabled = enabled.is_boolean() ? enabled.get<bool>() : true;
    for (const QString& skill : textList(member(entry, "disabledSkills"))) {
      if (isPluginSkillIdentifier(skill)) state.skillStates.insert(skill, false);
    }
    for (const QString& server : textList(member(entry, "disabledMcpServers"))) {
      state.mcpServerStates.insert(server, false);
    }
    states.set(name, std::move(state));
  }
  return states;
}

// The time comes from the caller, so the clock is not read here.
QByteArray formatPluginStateFile(const StoredPluginStates& states, const QDateTime& updatedAt) {
  Json plugins = Json::object();
  for (const auto& [name, state] : states) {
    Json entry = Json::object();
    entry["enabled"] = state.enabled;
    entry["disabledSkills"] = disabledNames(state.skillStates);
    entry["disabledMcpServers"] = disabledNames(state.mcpServerStates);
    plugins[utf8(name)] = std::move(entry);
  }
  Json root = Json::object();
  root["version"] = 1;
  root["updatedAt"] = utf8(isoUtc(updatedAt));
  root["plugins"] = std::move(plugins);
  return QByteArray::fromStdString(root.dump(2));
}

}  // namespace dorvane
