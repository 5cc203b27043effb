/*
 * Reads plugin records out of JSON whose key names vary. Store list entries and store details both
 * pass through readPluginStoreEntry, after which a detail overwrites the description and adds
 * capabilities and completed information rows; an installed plugin's manifest is read by
 * fromLocalManifest with key lists of its own. Nested skills, settings, servers and rows are
 * parsed entry by entry, and an entry its tryParse refuses is left out without failing the record.
 * completePluginInfoItems builds on other fields of the record, so it has to run after they are
 * filled.
 */
#include "skills/store/store_plugin_records.h"

#include <QRegularExpression>
#include <initializer_list>

#include "backend/json_text.h"

namespace dorvane {

namespace {

using PluginKeys = std::initializer_list<const char*>;

// The first non-empty trimmed text form among `keys` of each object in turn (absent objects skipped), else
// `fallback`. Missing and null members count as empty.
QString readFirstPluginText(std::initializer_list<const Json*> objects, PluginKeys keys, const QString& fallback = {}) {
  // Objects are the outer loop, so a usable key of the first object beats every key of the second:
  // with "title" in the first and "displayName" in the second, "title" wins. A blank text is
  // passed over like a missing one.
  for (const Json* object : objects) {
    if (object == nullptr) continue;
    for (const char* key : keys) {
      const QString text = textOf(member(*object, key)).trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return fallback;
}

QString readFirstPluginText(const Json& object, PluginKeys keys, const QString& fallback = {}) {
  return readFirstPluginText({&object}, keys, fallback);
}

// The member when it holds an object, else nothing.
const Json* nestedPluginObject(const Json& object, const char* key) {
  const Json& value = member(object, key);
  return value.is_object() ? &value : nullptr;
}

// Order and duplicates are kept. Anything but an array gives an empty list, so callers need not
// tell a missing list from an empty one.
template <typename Record>
QList<Record> parsePluginRecordList(const Json& value) {
  QList<Record> records;
  if (!value.is_array()) return records;
  for (const Json& element : value) {
    if (std::optional<Record> record = Record::tryParse(element)) records.append(std::move(*record));
  }
  return records;
}

QStringList readPluginTextList(const Json& value) {
  QStringList texts;
  if (!value.is_array()) return texts;
  for (const Json& element : value) {
    if (element.is_null()) continue;
    const QString text = textOf(element).trimmed();
    if (!text.isEmpty()) texts.append(text);
  }
  return texts;
}

const QString kPluginCapabilitiesLabel = QStringLiteral("功能");
const QString kPluginCapabilitySeparator = QStringLiteral("、");

// The information rows of a detail or manifest: its own rows with a capabilities row put first when they lack
// one, or, without rows, rows built from the record's fields.
QList<PluginInfoItem> completePluginInfoItems(const Json& infoItems, const StorePluginItem& item) {
  // Rows are parsed from the JSON again rather than taken from `item`. An array whose entries are
  // all unusable counts as no rows and leads to the built ones.
  QList<PluginInfoItem> rows = parsePluginRecordList<PluginInfoItem>(infoItems);
  if (!rows.isEmpty()) {
    if (item.capabilities.isEmpty()) return rows;
    for (const PluginInfoItem& row : rows) {
      // A row labelled " Capabilities " counts as the capabilities row, so the capabilities are
      // not shown a second time.
      const QString label = row.label.trimmed().toLower();
      if (label == kPluginCapabilitiesLabel || label == u"capabilities") return rows;
    }
    rows.prepend(PluginInfoItem{kPluginCapabilitiesLabel, item.capabilities.join(kPluginCapabilitySeparator)});
    return rows;
  }
  // Leaves out blank values, which keeps the rule of PluginInfoItem::tryParse that a row has a
  // value.
  const auto add = [&rows](const QString& label, const QString& value) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty()) rows.append(PluginInfoItem{label, trimmed});
  };
  if (!item.capabilities.isEmpty()) add(kPluginCapabilitiesLabel, item.capabilities.join(kPluginCapabilitySeparator));
  add(QStringLiteral("开发者"), item.developer);
  add(QStringLiteral("类别"), item.category);
  add(QStringLiteral("版本"), item.version);
  add(QStringLiteral("来源"), item.source);
  return rows;
}

// The store list entry's reading; `scalars` is the entry's "summary" object when it has one, else the entry.
std::optional<StorePluginItem> readPluginStoreEntry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // Only a "summary" that is an object replaces the entry as the source of single texts; a plain
  // text there becomes a candidate for the description. With a summary object the texts beside it
  // are not consulted, so an id found only on the entry yields no record.
  const Json* nested = nestedPluginObject(entry, "summary");
  const Json& scalars = nested ? *nested : entry;
  StorePluginItem item;
  item.key = readFirstPluginText(scalars, {"pluginKey", "pluginId", "id"});
  if (item.key.isEmpty()) return std::nullopt;
  item.name = readFirstPluginText(scalars, {"pluginName", "name", "title", "displayName"}, item.key);
  item.description = readFirstPluginText(scalars, {"shortDescription", "summary", "pluginDesc", "description", "desc"});
  item.packageUrl = readFirstPluginText(scalars, {"downloadUrl", "pluginFileUrl", "packageUrl", "downUrl", "fileUrl"});
  item.version = readFirstPluginText(scalars, {"latestVersion", "pluginVersion", "version"});
  item.source = readFirstPluginText(scalars, {"pluginSource", "source", "sourceType"});
  item.detailUrl = readFirstPluginText(scalars, {"pluginDetailUrl", "detailUrl"});
  item.isDeleted = readFirstPluginText(scalars, {"isDeleted"}, QStringLiteral("n"));
  item.developer = readFirstPluginText(scalars, {"pluginDeveloper", "developer", "developerName"});
  item.category = readFirstPluginText(scalars, {"pluginCategory", "category"});
  item.iconUrl = readFirstPluginText(scalars, {"logoUrl", "pluginIconUrl", "iconUrl"});
  // The lists come from the entry even when the texts come from its summary object.
  item.skills = parsePluginRecordList<PluginSkillItem>(member(entry, "skills"));
  item.settings = parsePluginRecordList<PluginSettingItem>(member(entry, "settings"));
  item.mcpServers = parsePluginRecordList<PluginMcpServerItem>(member(entry, "mcpServers"));
  item.infoItems = parsePluginRecordList<PluginInfoItem>(member(entry, "infoItems"));
  return item;
}

}  // namespace

std::optional<PluginSkillItem> PluginSkillItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PluginSkillItem skill;
  // A name can serve as the key: {"name": "pdf-tools"} gives the key "pdf-tools", left as written,
  // and the name "Pdf Tools".
  skill.key = readFirstPluginText(value, {"skillKey", "id", "skillId", "name"});
  if (skill.key.isEmpty()) return std::nullopt;
  skill.name = normalizePluginSkillName(readFirstPluginText(value, {"skillName", "name"}, skill.key));
  skill.summary = readFirstPluginText(value, {"summary", "description", "desc", "skillDesc"});
  skill.markdownBody = readFirstPluginText(value, {"markdownBody", "markdown", "content", "skillMd"});
  skill.contentUrl = readFirstPluginText(value, {"contentUrl", "skillContentUrl", "skillDescUrl"});
  skill.source = readFirstPluginText(value, {"source"});
  skill.version = readFirstPluginText(value, {"version"});
  skill.iconUrl = readFirstPluginText(value, {"logoUrl", "iconUrl", "icon", "logo", "skillIcon"});
  return skill;
}

std::optional<PluginSettingItem> PluginSettingItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // The id is required but not kept. {"name": "Token"} passes, since the name serves as the id
  // too; {"title": "Token"} has no id and is refused.
  const QString id = readFirstPluginText(value, {"id", "settingId", "name"});
  const QString name = readFirstPluginText(value, {"name", "title"});
  if (id.isEmpty() || name.isEmpty()) return std::nullopt;
  return PluginSettingItem{name, readFirstPluginText(value, {"description", "desc"}),
                           readFirstPluginText(value, {"actionLabel", "label"})};
}

std::optional<PluginMcpServerItem> PluginMcpServerItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PluginMcpServerItem server;
  server.id = readFirstPluginText(value, {"id", "serverId", "name"});
  server.name = readFirstPluginText(value, {"name", "title"});
  if (server.id.isEmpty() || server.name.isEmpty()) return std::nullopt;
  server.description = readFirstPluginText(value, {"description", "desc"});
  return server;
}

std::optional<PluginInfoItem> PluginInfoItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PluginInfoItem row;
  row.label = readFirstPluginText(value, {"label", "name"});
  row.value = readFirstPluginText(value, {"value", "content"});
  if (row.label.isEmpty() || row.value.isEmpty()) return std::nullopt;
  return row;
}

bool StorePluginItem::isDeletedInStore() const {
  const QString marker = isDeleted.trimmed().toLower();
  return marker == u"y" || marker == u"true" || marker == u"1";
}

std::optional<StorePluginItem> StorePluginItem::tryParse(const Json& value) { return readPluginStoreEntry(value); }

std::optional<StorePluginItem> StorePluginItem::tryParseDetail(const Json& value) {
  std::optional<StorePluginItem> item = readPluginStoreEntry(value);
  if (!item) return std::nullopt;
  // Read from the detail itself even when a summary object supplied the other texts; the
  // description found there remains when these keys give nothing.
  item->description = readFirstPluginText(value, {"longDescription", "description", "desc"}, item->description);
  item->capabilities = readPluginTextList(member(value, "capabilities"));
  // Comes last: it needs the capabilities set just above as well as the texts, and it replaces the
  // rows readPluginStoreEntry had parsed.
  item->infoItems = completePluginInfoItems(member(value, "infoItems"), *item);
  return item;
}

StorePluginItem StorePluginItem::fromLocalManifest(const Json& manifest, const QString& description,
                                                   const QString& pluginId, const QString& pluginName,
                                                   const QString& version) {
  // Null when the manifest has no such object; readFirstPluginText then skips it and the
  // manifest's own keys decide.
  const Json* face = nestedPluginObject(manifest, "interface");
  const Json* m = &manifest;
  StorePluginItem item;
  // Unlike the store readings, this one does not give up without an id: `pluginId` is then taken
  // as given.
  item.key = readFirstPluginText(manifest, {"pluginId", "id"}, pluginId);
  item.name = readFirstPluginText({face, m}, {"displayName", "pluginName", "name", "title"}, pluginName);
  if (item.name.isEmpty()) item.name = item.key;
  item.description = readFirstPluginText({face, m}, {"summary", "pluginDesc", "description", "desc"}, description);
  item.packageUrl = readFirstPluginText(manifest, {"pluginFileUrl", "packageUrl", "downUrl", "fileUrl"});
  item.version = readFirstPluginText(manifest, {"pluginVersion", "version"}, version);
  item.source = readFirstPluginText(manifest, {"pluginSource", "source"});
  item.detailUrl = readFirstPluginText(manifest, {"pluginDetailUrl", "detailUrl"});
  item.isDeleted = readFirstPluginText(manifest, {"isDeleted"}, QStringLiteral("n"));
  item.developer = readFirstPluginText({face, m}, {"developerName", "pluginDeveloper", "developer"});
  item.category = readFirstPluginText({face, m}, {"category", "pluginCategory"});
  item.iconUrl = readFirstPluginText({face, m}, {"iconUrl", "pluginIconUrl", "logo", "composerIcon"});
  // Taken from the interface object alone; capabilities at the manifest's top level are not read.
  if (face != nullptr) item.capabilities = readPluginTextList(member(*face, "capabilities"));
  item.skills = parsePluginRecordList<PluginSkillItem>(member(manifest, "skills"));
  item.settings = parsePluginRecordList<PluginSettingItem>(member(manifest, "settings"));
  item.mcpServers = parsePluginRecordList<PluginMcpServerItem>(member(manifest, "mcpServers"));
  item.infoItems = completePluginInfoItems(member(manifest, "infoItems"), item);
  return item;
}

// Converts first, which selects the JSON overload, so both forms of a manifest are read by the
// same rules.
StorePluginItem StorePluginItem::fromLocalManifest(const QVariantMap& manifest, const QString& description,
                                                   const QString& pluginId, const QString& pluginName,
                                                   const QString& version) {
  return fromLocalManifest(variantToJsonValue(manifest), description, pluginId, pluginName, version);
}

QString normalizePluginSkillName(const QString& text) {
  // With the Unicode option \s also covers blanks such as the ideographic space, so the single
  // blank that split() looks for is the only separator left.
  static const QRegularExpression separators(QStringLiteral("[-_\\s]+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  // Splits only where a lower-case ASCII letter or a digit meets a capital: "v2Beta" becomes "v2
  // Beta", while "PDFTools" stays one word.
  static const QRegularExpression camelStep(QStringLiteral("([a-z0-9])([A-Z])"));
  QString name = text.trimmed();
  name.replace(separators, QStringLiteral(" "));
  name.replace(camelStep, QStringLiteral("\\1 \\2"));
  // Separators at the ends have become blanks by now: "-draft_" is " draft " here. A text of
  // separators alone ends up empty.
  name = name.trimmed();
  if (name.isEmpty()) return {};
  QStringList words = name.split(u' ');
  for (QString& word : words) {
    // Only the first letter changes, so "PDF" stays as it is; words that begin with a digit or a
    // non-ASCII letter are left alone.
    if (!word.isEmpty() && word.at(0).unicode() < 0x80 && word.at(0).isLetter()) word[0] = word.at(0).toUpper();
  }
  return words.join(u' ');
}

}  // namespace dorvane
