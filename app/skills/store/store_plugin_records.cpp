#include "skills/store/store_plugin_records.h"

#include <QRegularExpression>
#include <initializer_list>

#include "backend/json_text.h"

namespace dorvane {

namespace {

using Keys = std::initializer_list<const char*>;

// The first non-empty trimmed text form among `keys` of each object in turn (absent objects skipped), else
// `fallback`. Missing and null members count as empty.
QString readFirstText(std::initializer_list<const Json*> objects, Keys keys, const QString& fallback = {}) {
  for (const Json* object : objects) {
    if (object == nullptr) continue;
    for (const char* key : keys) {
      const QString text = textOf(member(*object, key)).trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return fallback;
}

QString readFirstText(const Json& object, Keys keys, const QString& fallback = {}) {
  return readFirstText({&object}, keys, fallback);
}

// The member when it holds an object, else nothing.
const Json* nestedObject(const Json& object, const char* key) {
  const Json& value = member(object, key);
  return value.is_object() ? &value : nullptr;
}

template <typename Record>
QList<Record> parseRecordList(const Json& value) {
  QList<Record> records;
  if (!value.is_array()) return records;
  for (const Json& element : value) {
    if (std::optional<Record> record = Record::tryParse(element)) records.append(std::move(*record));
  }
  return records;
}

QStringList readTextList(const Json& value) {
  QStringList texts;
  if (!value.is_array()) return texts;
  for (const Json& element : value) {
    if (element.is_null()) continue;
    const QString text = textOf(element).trimmed();
    if (!text.isEmpty()) texts.append(text);
  }
  return texts;
}

const QString kCapabilitiesLabel = QStringLiteral("功能");
const QString kCapabilitySeparator = QStringLiteral("、");

// The information rows of a detail or manifest: its own rows with a capabilities row put first when they lack
// one, or, without rows, rows built from the record's fields.
QList<PluginInfoItem> completeInfoItems(const Json& infoItems, const StorePluginItem& item) {
  QList<PluginInfoItem> rows = parseRecordList<PluginInfoItem>(infoItems);
  if (!rows.isEmpty()) {
    if (item.capabilities.isEmpty()) return rows;
    for (const PluginInfoItem& row : rows) {
      const QString label = row.label.trimmed().toLower();
      if (label == kCapabilitiesLabel || label == u"capabilities") return rows;
    }
    rows.prepend(PluginInfoItem{kCapabilitiesLabel, item.capabilities.join(kCapabilitySeparator)});
    return rows;
  }
  const auto add = [&rows](const QString& label, const QString& value) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty()) rows.append(PluginInfoItem{label, trimmed});
  };
  if (!item.capabilities.isEmpty()) add(kCapabilitiesLabel, item.capabilities.join(kCapabilitySeparator));
  add(QStringLiteral("开发者"), item.developer);
  add(QStringLiteral("类别"), item.category);
  add(QStringLiteral("版本"), item.version);
  add(QStringLiteral("来源"), item.source);
  return rows;
}

// The store list entry's reading; `scalars` is the entry's "summary" object when it has one, else the entry.
std::optional<StorePluginItem> readStoreEntry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json* nested = nestedObject(entry, "summary");
  const Json& scalars = nested ? *nested : entry;
  StorePluginItem item;
  item.key = readFirstText(scalars, {"pluginKey", "pluginId", "id"});
  if (item.key.isEmpty()) return std::nullopt;
  item.name = readFirstText(scalars, {"pluginName", "name", "title", "displayName"}, item.key);
  item.description = readFirstText(scalars, {"shortDescription", "summary", "pluginDesc", "description", "desc"});
  item.packageUrl = readFirstText(scalars, {"downloadUrl", "pluginFileUrl", "packageUrl", "downUrl", "fileUrl"});
  item.version = readFirstText(scalars, {"latestVersion", "pluginVersion", "version"});
  item.source = readFirstText(scalars, {"pluginSource", "source", "sourceType"});
  item.detailUrl = readFirstText(scalars, {"pluginDetailUrl", "detailUrl"});
  item.isDeleted = readFirstText(scalars, {"isDeleted"}, QStringLiteral("n"));
  item.developer = readFirstText(scalars, {"pluginDeveloper", "developer", "developerName"});
  item.category = readFirstText(scalars, {"pluginCategory", "category"});
  item.iconUrl = readFirstText(scalars, {"logoUrl", "pluginIconUrl", "iconUrl"});
  item.skills = parseRecordList<PluginSkillItem>(member(entry, "skills"));
  item.settings = parseRecordList<PluginSettingItem>(member(entry, "settings"));
  item.mcpServers = parseRecordList<PluginMcpServerItem>(member(entry, "mcpServers"));
  item.infoItems = parseRecordList<PluginInfoItem>(member(entry, "infoItems"));
  return item;
}

}  // namespace

std::optional<PluginSkillItem> PluginSkillItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PluginSkillItem skill;
  skill.key = readFirstText(value, {"skillKey", "id", "skillId", "name"});
  if (skill.key.isEmpty()) return std::nullopt;
  skill.name = normalizePluginSkillName(readFirstText(value, {"skillName", "name"}, skill.key));
  skill.summary = readFirstText(value, {"summary", "description", "desc", "skillDesc"});
  skill.markdownBody = readFirstText(value, {"markdownBody", "markdown", "content", "skillMd"});
  skill.contentUrl = readFirstText(value, {"contentUrl", "skillContentUrl", "skillDescUrl"});
  skill.source = readFirstText(value, {"source"});
  skill.version = readFirstText(value, {"version"});
  skill.iconUrl = readFirstText(value, {"logoUrl", "iconUrl", "icon", "logo", "skillIcon"});
  return skill;
}

std::optional<PluginSettingItem> PluginSettingItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const QString id = readFirstText(value, {"id", "settingId", "name"});
  const QString name = readFirstText(value, {"name", "title"});
  if (id.isEmpty() || name.isEmpty()) return std::nullopt;
  return PluginSettingItem{name, readFirstText(value, {"description", "desc"}),
                           readFirstText(value, {"actionLabel", "label"})};
}

std::optional<PluginMcpServerItem> PluginMcpServerItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PluginMcpServerItem server;
  server.id = readFirstText(value, {"id", "serverId", "name"});
  server.name = readFirstText(value, {"name", "title"});
  if (server.id.isEmpty() || server.name.isEmpty()) return std::nullopt;
  server.description = readFirstText(value, {"description", "desc"});
  return server;
}

std::optional<PluginInfoItem> PluginInfoItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PluginInfoItem row;
  row.label = readFirstText(value, {"label", "name"});
  row.value = readFirstText(value, {"value", "content"});
  if (row.label.isEmpty() || row.value.isEmpty()) return std::nullopt;
  return row;
}

bool StorePluginItem::isDeletedInStore() const {
  const QString marker = isDeleted.trimmed().toLower();
  return marker == u"y" || marker == u"true" || marker == u"1";
}

std::optional<StorePluginItem> StorePluginItem::tryParse(const Json& value) { return readStoreEntry(value); }

std::optional<StorePluginItem> StorePluginItem::tryParseDetail(const Json& value) {
  std::optional<StorePluginItem> item = readStoreEntry(value);
  if (!item) return std::nullopt;
  item->description = readFirstText(value, {"longDescription", "description", "desc"}, item->description);
  item->capabilities = readTextList(member(value, "capabilities"));
  item->infoItems = completeInfoItems(member(value, "infoItems"), *item);
  return item;
}

StorePluginItem StorePluginItem::fromLocalManifest(const Json& manifest, const QString& description,
                                                   const QString& pluginId, const QString& pluginName,
                                                   const QString& version) {
  const Json* face = nestedObject(manifest, "interface");
  const Json* m = &manifest;
  StorePluginItem item;
  item.key = readFirstText(manifest, {"pluginId", "id"}, pluginId);
  item.name = readFirstText({face, m}, {"displayName", "pluginName", "name", "title"}, pluginName);
  if (item.name.isEmpty()) item.name = item.key;
  item.description = readFirstText({face, m}, {"summary", "pluginDesc", "description", "desc"}, description);
  item.packageUrl = readFirstText(manifest, {"pluginFileUrl", "packageUrl", "downUrl", "fileUrl"});
  item.version = readFirstText(manifest, {"pluginVersion", "version"}, version);
  item.source = readFirstText(manifest, {"pluginSource", "source"});
  item.detailUrl = readFirstText(manifest, {"pluginDetailUrl", "detailUrl"});
  item.isDeleted = readFirstText(manifest, {"isDeleted"}, QStringLiteral("n"));
  item.developer = readFirstText({face, m}, {"developerName", "pluginDeveloper", "developer"});
  item.category = readFirstText({face, m}, {"category", "pluginCategory"});
  item.iconUrl = readFirstText({face, m}, {"iconUrl", "pluginIconUrl", "logo", "composerIcon"});
  if (face != nullptr) item.capabilities = readTextList(member(*face, "capabilities"));
  item.skills = parseRecordList<PluginSkillItem>(member(manifest, "skills"));
  item.settings = parseRecordList<PluginSettingItem>(member(manifest, "settings"));
  item.mcpServers = parseRecordList<PluginMcpServerItem>(member(manifest, "mcpServers"));
  item.infoItems = completeInfoItems(member(manifest, "infoItems"), item);
  return item;
}

StorePluginItem StorePluginItem::fromLocalManifest(const QVariantMap& manifest, const QString& description,
                                                   const QString& pluginId, const QString& pluginName,
                                                   const QString& version) {
  return fromLocalManifest(variantToJsonValue(manifest), description, pluginId, pluginName, version);
}

QString normalizePluginSkillName(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[-_\\s]+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression camelStep(QStringLiteral("([a-z0-9])([A-Z])"));
  QString name = text.trimmed();
  name.replace(separators, QStringLiteral(" "));
  name.replace(camelStep, QStringLiteral("\\1 \\2"));
  name = name.trimmed();
  if (name.isEmpty()) return {};
  QStringList words = name.split(u' ');
  for (QString& word : words) {
    if (!word.isEmpty() && word.at(0).unicode() < 0x80 && word.at(0).isLetter()) word[0] = word.at(0).toUpper();
  }
  return words.join(u' ');
}

}  // namespace dorvane
