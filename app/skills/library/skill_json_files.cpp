/*
 * Turns the skill library's records into the bytes of its JSON files and reads the metadata and
 * state files back. Writing fills a Json object key by key, in the order the file shows, and
 * passes it to one shared dump step; times go through one formatter. Reading is lenient: text that
 * does not parse or has the wrong shape gives nothing or an empty list, and the parser's exception
 * stays inside.
 */
#include "skills/library/skill_json_files.h"

#include <cmath>
#include <limits>

namespace dorvane {

namespace {

// Invalid UTF-8 in a string is written as the replacement character; the strict handler would
// throw in the middle of a save.
QByteArray skillJsonIndentedBytes(const Json& value) {
  return QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

qint64 skorrelInstalledAt(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above the signed maximum would come out of get<qint64> as a negative time,
    // so it reads as 0 like the other unusable forms.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
      return 0;
    }
    return value.get<qint64>();
  }
  if (value.is_number_float()) {
    // The bounds lie just inside the signed limits of about 9.22e18, because casting a double
    // beyond those is undefined. The test is negated so that NaN, for which both comparisons are
    // false, is caught too. 1700000000002.9 becomes 1700000000002.
    const double number = std::trunc(value.get<double>());
    // Out of the 64-bit range (or not finite) reads as unknown.
    if (!(number >= -9.2e18 && number <= 9.2e18)) return 0;
    return static_cast<qint64>(number);
  }
  bool ok = false;
  const qint64 parsed = textOf(value).trimmed().toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

}  // namespace

QString skillFileTimestamp(const QDateTime& time) {
  // The appended Z holds only because the time was converted to UTC first.
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

Json skorrelMetadataToJson(const SkorrelMetadata& metadata) {
  Json object = Json::object();
  object["name"] = utf8(metadata.name);
  object["installedAt"] = metadata.installedAt;
  object["source"] = utf8(metadata.source);
  object["version"] = utf8(metadata.version);
  object["icon_small"] = utf8(metadata.iconSmall);
  object["icon_large"] = utf8(metadata.iconLarge);
  object["skillId"] = utf8(metadata.skillId);
  object["skillName"] = utf8(metadata.skillName);
  object["description_zh"] = utf8(metadata.descriptionZh);
  return object;
}

std::optional<SkorrelMetadata> skorrelMetadataFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto text = [&value](const char* key) { return textOf(member(value, key)).trimmed(); };
  SkorrelMetadata metadata;
  metadata.name = text("name");
  metadata.installedAt = skorrelInstalledAt(member(value, "installedAt"));
  metadata.source = text("source");
  metadata.version = text("version");
  metadata.iconSmall = text("icon_small");
  metadata.iconLarge = text("icon_large");
  metadata.skillId = text("skillId");
  metadata.skillName = text("skillName");
  metadata.descriptionZh = text("description_zh");
  // Works on the trimmed texts, so a blank skillId counts as missing. The source has to match
  // exactly, case included.
  if (metadata.skillId.isEmpty() && metadata.source == QLatin1String("marketplace")) {
    metadata.skillId = metadata.skillName;
  }
  return metadata;
}

std::optional<SkorrelMetadata> skorrelMetadataFromFileBytes(QByteArrayView bytes) {
  try {
    return skorrelMetadataFromJson(parseJsonText(bytes, KeepSource::no));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QByteArray skorrelMetadataFileBytes(const SkorrelMetadata& metadata) {
  return skillJsonIndentedBytes(skorrelMetadataToJson(metadata)) + '\n';
}

QByteArray skillsListFileBytes(const QList<InstalledSkillInfo>& skills, const QDateTime& now) {
  Json list = Json::array();
  for (const InstalledSkillInfo& skill : skills) {
    Json entry = Json::object();
    entry["id"] = utf8(skill.id);
    entry["name"] = utf8(skill.name);
    entry["description"] = utf8(skill.description);
    entry["createdAt"] = utf8(skillFileTimestamp(skill.createdAt()));
    if (const std::optional<QString> storeId = skill.storeSkillId()) entry["skillId"] = utf8(*storeId);
    list.push_back(std::move(entry));
  }
  Json object = Json::object();
  object["version"] = 1;
  object["updatedAt"] = utf8(skillFileTimestamp(now));
  object["skills"] = std::move(list);
  return skillJsonIndentedBytes(object);
}

QByteArray skillsStateFileBytes(const QStringList& disabledPaths, const QDateTime& now) {
  Json object = Json::object();
  object["version"] = 1;
  object["updatedAt"] = utf8(skillFileTimestamp(now));
  object["disabled"] = toJson(disabledPaths);
  return skillJsonIndentedBytes(object);
}

QStringList rawDisabledSkillPaths(QByteArrayView bytes) {
  QStringList paths;
  try {
    const Json state = parseJsonText(bytes, KeepSource::no);
    const Json& disabled = member(state, "disabled");
    if (!disabled.is_array()) return paths;
    for (const Json& entry : disabled) {
      const QString path = textOf(entry).trimmed();
      if (!path.isEmpty()) paths.append(path);
    }
  } catch (const std::exception&) {
    // Drops what was gathered before the exception, so the caller gets the whole list or an empty
    // one.
    paths.clear();
  }
  return paths;
}

}  // namespace dorvane
