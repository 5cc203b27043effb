#pragma once

// What the application knows about installed runtimes, kept in <baseDir>/binaries/.cache/registry.json: the
// managed runtimes it installed and verified, and the last system detection (kept for the record; nothing
// reads it back). An immutable value: every change returns a copy; readers hold their own.
#include <optional>

#include <QString>

#include <QList>

#include "backend/json_text.h"

namespace dorvane {

// A map that keeps its keys in the order they were added (the registry file lists them so).
template <typename Value>
class KeyedList {
 public:
  // The value of `key`, added with a default value when missing.
  Value& operator[](const QString& key) {
    for (auto& item : items_) {
      if (item.first == key) return item.second;
    }
    items_.append({key, Value{}});
    return items_.last().second;
  }
  const Value* find(const QString& key) const {
    for (const auto& item : items_) {
      if (item.first == key) return &item.second;
    }
    return nullptr;
  }
  bool contains(const QString& key) const { return find(key) != nullptr; }
  qsizetype size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const KeyedList&) const = default;

 private:
  QList<std::pair<QString, Value>> items_;
};

struct RuntimeRegistryEntry {
  QString source;  // "managed" for every entry the application writes
  QString executablePath;
  QString installPath;
  qint64 installedAt = 0;  // milliseconds since the epoch
  bool verified = false;

  // Absent texts read as "", installedAt as 0, verified as false; JsonTypeError for a value of another kind.
  static RuntimeRegistryEntry fromJson(const Json& object);
  Json toJson() const;
  bool operator==(const RuntimeRegistryEntry&) const = default;
};

struct RuntimeDetectionCacheEntry {
  QString path;
  QString version;
  qint64 detectedAt = 0;

  static RuntimeDetectionCacheEntry fromJson(const Json& object);
  Json toJson() const;
  bool operator==(const RuntimeDetectionCacheEntry&) const = default;
};

class RuntimeRegistry {
 public:
  template <typename Value>
  using Map = KeyedList<Value>;

  int version = 1;
  qint64 lastUpdated = 0;
  Map<Map<RuntimeRegistryEntry>> binaries;  // kind name -> version -> entry
  Map<RuntimeDetectionCacheEntry> systemDetectionCache;  // kind name -> last detection

  // Version 1, both kinds with no entries, no detection.
  static RuntimeRegistry empty(qint64 now);
  // "python" and "node" are always present afterwards. JsonTypeError for a field of the wrong kind.
  static RuntimeRegistry fromJson(const Json& object);
  Json toJson() const;
  // The file's text: the JSON indented by two blanks.
  QByteArray toFileText() const;

  RuntimeRegistry withEntry(const QString& kind, const QString& version, const RuntimeRegistryEntry& entry,
                            qint64 now) const;
  RuntimeRegistry withSystemDetection(const QString& kind, const RuntimeDetectionCacheEntry& entry, qint64 now) const;
  std::optional<RuntimeRegistryEntry> entryFor(const QString& kind, const QString& version) const;
};

// The registry in the file; the empty registry when the file is missing, blank or unreadable (with the warning
// "Failed to read runtime registry: …"). Never throws.
RuntimeRegistry loadRuntimeRegistry(const QString& path, qint64 now);
// Replaces the file in one step (a failure leaves the old file whole), creating its folder. Throws
// std::runtime_error when it cannot be written.
void saveRuntimeRegistry(const QString& path, const RuntimeRegistry& registry);

}  // namespace dorvane
