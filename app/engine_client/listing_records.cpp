/*
 * Turns the entries of engine listings, already read into QVariantMap, into typed records, and
 * writes those records as one-line texts. Each fromMap wraps its map in a StrictReader and fills
 * the record field by field. A missing or null key gives the field's fallback, while a value of
 * the wrong kind throws BorvikRecordTypeError, so no half-filled record is returned. Unlike the
 * lenient functions, the reader takes one spelling per key and does not turn texts into flags or
 * numbers.
 */
#include "engine_client/listing_records.h"

#include <cmath>
#include <limits>

#include "engine_client/lenient_json.h"

namespace dorvane {

namespace {

// The result is set into the message of StrictReader::fail after "is", hence the articles.
QString listingKindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::null: return QStringLiteral("null");
    case JsonKind::boolean: return QStringLiteral("a flag");
    case JsonKind::integer: return QStringLiteral("an integer");
    case JsonKind::real: return QStringLiteral("a real number");
    case JsonKind::text: return QStringLiteral("a text");
    case JsonKind::list: return QStringLiteral("a list");
    case JsonKind::map: return QStringLiteral("a map");
    case JsonKind::other: break;
  }
  return QStringLiteral("an unknown value");
}

// Reads the keys of one listing entry; every failure names the record and the key.
class StrictReader {
 public:
  StrictReader(const char* record, const QVariantMap& map) : record_(record), map_(map) {}

  // Only null or a missing key gives the fallback. A present empty text is returned as it is, so a
  // "status" of "" does not become "pending".
  QString text(const char* key, const QString& fallback = QString()) const {
    // value() returns an invalid QVariant for a missing key, which jsonKind reports as null, so
    // absent and null take the same path.
    const QVariant value = map_.value(QLatin1String(key));
    const JsonKind kind = jsonKind(value);
    if (kind == JsonKind::null) return fallback;
    // fail never returns, so the code below can rely on the kind. The number 5 is refused, not
    // turned into "5".
    if (kind != JsonKind::text) fail(key, kind, "a text");
    return value.toString();
  }

  bool flag(const char* key, bool fallback) const {
    const QVariant value = map_.value(QLatin1String(key));
    const JsonKind kind = jsonKind(value);
    if (kind == JsonKind::null) return fallback;
    if (kind != JsonKind::boolean) fail(key, kind, "a flag");
    return value.toBool();
  }

  // Any number; a real is cut towards zero (and held at the 64-bit limits).
  qint64 number(const char* key, qint64 fallback) const {
    const QVariant value = map_.value(QLatin1String(key));
    const JsonKind kind = jsonKind(value);
    if (kind == JsonKind::null) return fallback;
    if (kind == JsonKind::integer) {
      // Relies on jsonToVariant using qulonglong only beyond the qint64 range, so such a value is
      // held at the maximum without being read.
      if (value.typeId() == QMetaType::ULongLong) return std::numeric_limits<qint64>::max();
      return value.toLongLong();
    }
    if (kind != JsonKind::real) fail(key, kind, "a number");
    const double whole = std::trunc(value.toDouble());
    // Both limits are tested before the cast, because casting a double outside the qint64 range is
    // undefined. The upper test uses 2^63, as the largest qint64 has no exact double.
    if (whole <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    if (whole >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(whole);
  }

  // Never fails: entries are true exactly for the JSON value true.
  QMap<QString, bool> flagMap(const char* key) const {
    QMap<QString, bool> states;
    const QVariant value = map_.value(QLatin1String(key));
    // A missing key, null or any other kind gives an empty result.
    if (jsonKind(value) != JsonKind::map) return states;
    const QVariantMap entries = _asMap(value);
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
      // Entries that are not true are kept as false, not dropped: {"a":1,"b":true} gives a false
      // and b true.
      states.insert(it.key(), jsonKind(it.value()) == JsonKind::boolean && it.value().toBool());
    }
    return states;
  }

 private:
  // A skill whose "enabled" is 1 gives: BorvikSkillInfo: "enabled" is an integer, expected a flag.
  [[noreturn]] void fail(const char* key, JsonKind found, const char* expected) const {
    throw BorvikRecordTypeError(QStringLiteral("%1: \"%2\" is %3, expected %4")
                                    .arg(QLatin1String(record_), QLatin1String(key), listingKindName(found),
                                         QLatin1String(expected))
                                    .toStdString());
  }

  const char* record_;
  // Held by reference, so the map must outlive the reader. Each fromMap keeps its reader local for
  // this reason.
  const QVariantMap& map_;
};

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

BorvikSessionInfo BorvikSessionInfo::fromMap(const QVariantMap& map) {
  const StrictReader read("BorvikSessionInfo", map);
  BorvikSessionInfo info;
  info.sessionId = read.text("sessionId");
  info.displayName = read.text("displayName");
  info.status = read.text("status", QStringLiteral("pending"));
  info.updatedAt = read.number("updatedAt", 0);
  info.workspaceDir = read.text("workspaceDir");
  info.model = read.text("model");
  info.expertId = read.text("expertId");
  info.automationId = read.text("automationId");
  return info;
}

QString BorvikSessionInfo::toString() const {
  // All values go into one arg() call, which replaces the markers in a single pass. With chained
  // calls, a display name containing "%3" would be filled in by a later value.
  return QStringLiteral("BorvikSessionInfo(sessionId: %1, displayName: %2, status: %3, updatedAt: %4, "
                        "workspaceDir: %5, model: %6, expertId: %7, automationId: %8)")
      .arg(sessionId, displayName, status, QString::number(updatedAt), workspaceDir, model, expertId, automationId);
}

BorvikSkillInfo BorvikSkillInfo::fromMap(const QVariantMap& map) {
  const StrictReader read("BorvikSkillInfo", map);
  BorvikSkillInfo info;
  info.name = read.text("name");
  info.path = read.text("path");
  info.rootDir = read.text("rootDir");
  // A skill without this key counts as enabled, whereas plugins and automation jobs count as
  // disabled.
  info.enabled = read.flag("enabled", true);
  return info;
}

QString BorvikSkillInfo::toString() const {
  return QStringLiteral("BorvikSkillInfo(name: %1, path: %2)").arg(name, path);
}

BorvikPluginInfo BorvikPluginInfo::fromMap(const QVariantMap& map) {
  const StrictReader read("BorvikPluginInfo", map);
  BorvikPluginInfo info;
  info.name = read.text("name");
  info.path = read.text("path");
  info.enabled = read.flag("enabled", false);
  info.version = read.text("version");
  info.skillStates = read.flagMap("skillStates");
  info.mcpServerStates = read.flagMap("mcpServerStates");
  return info;
}

QString BorvikPluginInfo::toString() const {
  return QStringLiteral("BorvikPluginInfo(name: %1, enabled: %2, version: %3, path: %4)")
      .arg(name, flagText(enabled), version, path);
}

BorvikAutomationJob BorvikAutomationJob::fromMap(const QVariantMap& map) {
  const StrictReader read("BorvikAutomationJob", map);
  BorvikAutomationJob job;
  job.id = read.text("id");
  job.name = read.text("name");
  job.schedule = read.text("schedule");
  job.prompt = read.text("prompt");
  job.model = read.text("model");
  // This key is spelled with an underscore, unlike "workspaceDir" in a session entry. The other
  // spelling would be ignored and leave the field empty.
  job.workspaceDir = read.text("workspace_dir");
  job.enabled = read.flag("enabled", false);
  return job;
}

// The prompt and the model are left out of this text.
QString BorvikAutomationJob::toString() const {
  return QStringLiteral("BorvikAutomationJob(id: %1, name: %2, schedule: %3, workspaceDir: %4, enabled: %5)")
      .arg(id, name, schedule, workspaceDir, flagText(enabled));
}

}  // namespace dorvane
