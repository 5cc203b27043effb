#pragma once

// The switches of one plugin as plugins_state.json keeps them, and the states of all plugins in file order.
#include <optional>
#include <utility>

#include <QList>
#include <QMap>
#include <QString>

namespace dorvane {

struct StoredPluginState {
  bool enabled = true;
  QMap<QString, bool> skillStates;      // false for each disabled skill; enabled skills are absent
  QMap<QString, bool> mcpServerStates;  // false for each disabled MCP server

  // Enabled, and no skill or server switched off: such a state is not stored.
  bool isDefault() const;

  bool operator==(const StoredPluginState&) const = default;
};

// The stored states by plugin engine name, in the order of the file; new names are appended.
class StoredPluginStates {
 public:
  using Entry = std::pair<QString, StoredPluginState>;

  const StoredPluginState* find(const QString& name) const;
  bool contains(const QString& name) const { return find(name) != nullptr; }
  // The stored state, or the default one.
  StoredPluginState valueOrDefault(const QString& name) const;
  // Replaces the entry in place, or appends it.
  void set(const QString& name, StoredPluginState state);
  void remove(const QString& name);

  const QList<Entry>& entries() const { return entries_; }
  QList<Entry>::const_iterator begin() const { return entries_.cbegin(); }
  QList<Entry>::const_iterator end() const { return entries_.cend(); }
  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }

  bool operator==(const StoredPluginStates&) const = default;

 private:
  QList<Entry> entries_;
};

}  // namespace dorvane
