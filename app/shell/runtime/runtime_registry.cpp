/*
 * Converts the registry value to and from JSON and moves it between memory and its file. Loading
 * goes from file bytes through parseJsonText to RuntimeRegistry::fromJson, which hands each nested
 * object to its entry type; saving runs the same path backwards through toJson and toFileText. The
 * with… methods change a copy and stamp its lastUpdated, so a change reaches the disk only when
 * the caller passes the returned copy to saveRuntimeRegistry.
 */
#include "shell/runtime/runtime_registry.h"

#include <stdexcept>

#include <QFile>
#include <QFileInfo>

#include "backend/app_logger.h"
#include "common/atomic_file.h"

namespace dorvane {
namespace {

// JSON numbers arrive as double and the cast drops the fraction, so 1.9 reads as 1. Millisecond
// timestamps stay exact, being far below 2^53.
qint64 wholeNumberOf(const Json& object, const char* key, qint64 fallback) {
  const std::optional<double> value = optionalNumber(object, key, key);
  return value ? static_cast<qint64>(*value) : fallback;
}

// The text of `key`, empty when missing or null; JsonTypeError when it holds another type.
QString textMember(const Json& object, const char* key) { return optionalText(object, key, key).value_or(QString()); }

// The lookup is made for its side effect: KeyedList's operator[] appends an empty map when the
// kind is missing and leaves an existing one as it is.
void ensureKind(RuntimeRegistry::Map<RuntimeRegistry::Map<RuntimeRegistryEntry>>& binaries, const char* kind) {
  binaries[QString::fromLatin1(kind)];
}

}  // namespace

// Values are matched to fields by position, and the first three are all texts, so swapping two of
// them would still compile. Keep this order in step with the struct's.
RuntimeRegistryEntry RuntimeRegistryEntry::fromJson(const Json& object) {
  return RuntimeRegistryEntry{textMember(object, "source"), textMember(object, "executablePath"),
                              textMember(object, "installPath"),
                              wholeNumberOf(object, "installedAt", 0),
                              optionalFlag(object, "verified", "verified").value_or(false)};
}

// The keys must stay the same as those fromJson reads: a key renamed on one side only would read
// back as its default, without an error.
Json RuntimeRegistryEntry::toJson() const {
  return Json{{"source", utf8(source)},
              {"executablePath", utf8(executablePath)},
              {"installPath", utf8(installPath)},
              {"installedAt", installedAt},
              {"verified", verified}};
}

RuntimeDetectionCacheEntry RuntimeDetectionCacheEntry::fromJson(const Json& object) {
  return RuntimeDetectionCacheEntry{textMember(object, "path"), textMember(object, "version"),
                                    wholeNumberOf(object, "detectedAt", 0)};
}

Json RuntimeDetectionCacheEntry::toJson() const {
  return Json{{"path", utf8(path)}, {"version", utf8(version)}, {"detectedAt", detectedAt}};
}

RuntimeRegistry RuntimeRegistry::empty(qint64 now) {
  RuntimeRegistry registry;
  registry.lastUpdated = now;
  // The order of these two calls is the order of the kinds in the new registry, since KeyedList
  // keeps insertion order.
  ensureKind(registry.binaries, "python");
  ensureKind(registry.binaries, "node");
  return registry;
}

// Lenient about structure, strict about fields. With "python": {"3.13.12": 5} the version is
// skipped and python stays empty, but an entry whose "verified" is a text throws, and
// loadRuntimeRegistry then gives up the whole file for an empty registry.
RuntimeRegistry RuntimeRegistry::fromJson(const Json& object) {
  RuntimeRegistry registry;
  registry.version = static_cast<int>(wholeNumberOf(object, "version", 1));
  registry.lastUpdated = wholeNumberOf(object, "lastUpdated", 0);
  const Json& binaries = member(object, "binaries");
  if (binaries.is_object()) {
    for (const auto& [kind, versions] : binaries.items()) {
      Map<RuntimeRegistryEntry> entries;
      if (versions.is_object()) {
        for (const auto& [version, entry] : versions.items()) {
          if (entry.is_object()) entries[fromUtf8(version)] = RuntimeRegistryEntry::fromJson(entry);
        }
      }
      // Stored even when `versions` was no object, so the kind survives with no entries. Kinds
      // other than python and node are kept too and written back on the next save.
      registry.binaries[fromUtf8(kind)] = std::move(entries);
    }
  }
  // Done after the file's kinds are read, so their order is kept and only a missing kind is
  // appended.
  ensureKind(registry.binaries, "python");
  ensureKind(registry.binaries, "node");
  const Json& cache = member(object, "systemDetectionCache");
  if (cache.is_object()) {
    for (const auto& [kind, entry] : cache.items()) {
      if (entry.is_object()) registry.systemDetectionCache[fromUtf8(kind)] = RuntimeDetectionCacheEntry::fromJson(entry);
    }
  }
  return registry;
}

Json RuntimeRegistry::toJson() const {
  Json kinds = Json::object();
  for (const auto& [kind, versions] : binaries) {
    Json entries = Json::object();
    for (const auto& [version, entry] : versions) entries[utf8(version)] = entry.toJson();
    kinds[utf8(kind)] = std::move(entries);
  }
  Json cache = Json::object();
  for (const auto& [kind, entry] : systemDetectionCache) cache[utf8(kind)] = entry.toJson();
  return Json{{"version", version}, {"lastUpdated", lastUpdated}, {"binaries", kinds}, {"systemDetectionCache", cache}};
}

QByteArray RuntimeRegistry::toFileText() const {
  const std::string dumped = toJson().dump(2, ' ', false, Json::error_handler_t::replace);
  return QByteArray(dumped.data(), static_cast<qsizetype>(dumped.size()));
}

RuntimeRegistry RuntimeRegistry::withEntry(const QString& kind, const QString& version,
                                           const RuntimeRegistryEntry& entry, qint64 now) const {
  RuntimeRegistry copy = *this;
  // Adds the kind and the version when they are missing. An entry already held for that version is
  // replaced whole and keeps its place in the list.
  copy.binaries[kind][version] = entry;
  copy.lastUpdated = now;
  return copy;
}

RuntimeRegistry RuntimeRegistry::withSystemDetection(const QString& kind, const RuntimeDetectionCacheEntry& entry,
                                                     qint64 now) const {
  RuntimeRegistry copy = *this;
  copy.systemDetectionCache[kind] = entry;
  copy.lastUpdated = now;
  return copy;
}

// Returns a copy, so the result stays valid after this registry is gone. An unknown kind and an
// unknown version both give none.
std::optional<RuntimeRegistryEntry> RuntimeRegistry::entryFor(const QString& kind, const QString& version) const {
  const auto* versions = binaries.find(kind);
  const auto* entry = versions != nullptr ? versions->find(version) : nullptr;
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

// `now` only stamps an empty registry; one read from the file keeps its own lastUpdated. A missing
// file, a blank one and JSON that is no object give the empty registry without a warning.
RuntimeRegistry loadRuntimeRegistry(const QString& path, qint64 now) {
  try {
    QFile file(path);
    if (!file.exists()) return RuntimeRegistry::empty(now);
    // Thrown to reach the catch below, so a file that cannot be opened is logged and replaced like
    // one that fails to parse.
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray content = file.readAll();
    if (content.trimmed().isEmpty()) return RuntimeRegistry::empty(now);
    const Json decoded = parseJsonText(content);
    if (!decoded.is_object()) return RuntimeRegistry::empty(now);
    return RuntimeRegistry::fromJson(decoded);
  } catch (const std::exception& error) {
    AppLogger::warning(QStringLiteral("Failed to read runtime registry: ") + QString::fromUtf8(error.what()));
    return RuntimeRegistry::empty(now);
  }
}

void saveRuntimeRegistry(const QString& path, const RuntimeRegistry& registry) {
  writeFileAtomically(path, registry.toFileText());
}

}  // namespace dorvane
