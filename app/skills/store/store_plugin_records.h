#pragma once

// One record type describes a plugin wherever the application shows or installs one: an entry of the plugin
// store's list, the store's detail of one plugin, and an installed plugin read from its manifest. The backend's
// and the manifests' key names vary, so each field is read from the first non-empty of several keys (the lists
// are in store_plugin_records.cpp). Parsing never throws; texts are never absent (empty when nothing was found).
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace dorvane {

// One skill of a plugin.
struct PluginSkillItem {
  QString key;
  QString name;  // normalised display name
  QString summary;
  QString markdownBody;
  QString contentUrl;  // where the markdown text can be downloaded
  QString source;
  QString version;
  QString iconUrl;

  // Nothing for a non-object or an entry without a key.
  static std::optional<PluginSkillItem> tryParse(const nlohmann::ordered_json& value);
};

struct PluginSettingItem {
  QString name;
  QString description;
  QString actionLabel;

  // Nothing for a non-object or a row without both an id and a name.
  static std::optional<PluginSettingItem> tryParse(const nlohmann::ordered_json& value);
};

struct PluginMcpServerItem {
  QString id;
  QString name;
  QString description;

  // Nothing for a non-object or a row without both an id and a name.
  static std::optional<PluginMcpServerItem> tryParse(const nlohmann::ordered_json& value);
};

struct PluginInfoItem {
  QString label;
  QString value;

  // Nothing for a non-object or a row without both a label and a value.
  static std::optional<PluginInfoItem> tryParse(const nlohmann::ordered_json& value);
};

// A plugin. Copies with other values are made by copying the record and assigning fields; `key` and `name` stay
// those of the record they came from.
struct StorePluginItem {
  QString key;   // the store key; never empty in a parsed record
  QString name;  // display name; the key when none was found
  QString description;
  QString packageUrl;  // the plugin package (a zip file)
  QString version;
  QString source;
  QString detailUrl;
  QString isDeleted = QStringLiteral("n");
  QString developer;
  QString category;
  QString iconUrl;  // an address, or for an installed plugin a local file path
  QStringList capabilities;
  QList<PluginSkillItem> skills;
  QList<PluginSettingItem> settings;
  QList<PluginMcpServerItem> mcpServers;
  QList<PluginInfoItem> infoItems;

  bool hasSkills() const { return !skills.isEmpty(); }
  bool hasSettings() const { return !settings.isEmpty(); }
  bool hasMcpServers() const { return !mcpServers.isEmpty(); }
  bool hasInfoItems() const { return !infoItems.isEmpty(); }
  // The store's deletion marker, trimmed and lower-cased, is "y", "true" or "1".
  bool isDeletedInStore() const;

  // One entry of the store list; nothing for a non-object or an entry without a key.
  static std::optional<StorePluginItem> tryParse(const nlohmann::ordered_json& value);
  // The store's detail of one plugin; nothing for a non-object or a detail without a key.
  static std::optional<StorePluginItem> tryParseDetail(const nlohmann::ordered_json& value);
  // An installed plugin's manifest; the last four arguments are the fallbacks of the listing.
  static StorePluginItem fromLocalManifest(const nlohmann::ordered_json& manifest, const QString& description,
                                           const QString& pluginId, const QString& pluginName, const QString& version);
  static StorePluginItem fromLocalManifest(const QVariantMap& manifest, const QString& description,
                                           const QString& pluginId, const QString& pluginName, const QString& version);
};

// A skill's display name from its key or front-matter name: "-", "_" and white space become single blanks,
// camel case is split, and each word that begins with an ASCII letter gets an upper-case first letter
// ("contract-review_tool" -> "Contract Review Tool", "pdfToText" -> "Pdf To Text").
QString normalizePluginSkillName(const QString& text);

}  // namespace dorvane
