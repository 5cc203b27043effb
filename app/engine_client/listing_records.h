#pragma once

// Records made from one entry of the engine's listings (sessions, skills, plugins, automation jobs). They read
// strictly: an absent or null key takes the default, a value of the expected JSON type is taken, and a value of
// any other type fails the whole conversion with BorvikRecordTypeError (and with it the listing).

#include <stdexcept>

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace dorvane {

class BorvikRecordTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BorvikSessionInfo {
  QString sessionId;
  QString displayName;
  QString status = QStringLiteral("pending");  // only an absent or null status reads as "pending"
  qint64 updatedAt = 0;                        // milliseconds since the epoch
  QString workspaceDir;
  QString model;
  QString expertId;
  QString automationId;  // the automation job a run's session belongs to (automation listings only)

  // "updatedAt" accepts any number; a real is cut towards zero.
  static BorvikSessionInfo fromMap(const QVariantMap& map);
  QString toString() const;
  bool operator==(const BorvikSessionInfo&) const = default;
};

struct BorvikSkillInfo {
  QString name;
  QString path;
  QString rootDir;
  bool enabled = true;

  static BorvikSkillInfo fromMap(const QVariantMap& map);
  QString toString() const;
  bool operator==(const BorvikSkillInfo&) const = default;
};

struct BorvikPluginInfo {
  QString name;
  QString path;
  bool enabled = false;
  QString version;
  QMap<QString, bool> skillStates;
  QMap<QString, bool> mcpServerStates;

  // The two state maps never fail: an entry is true exactly when its value is the JSON value true, and a value
  // that is not a map gives an empty map.
  static BorvikPluginInfo fromMap(const QVariantMap& map);
  QString toString() const;
  bool operator==(const BorvikPluginInfo&) const = default;
};

struct BorvikAutomationJob {
  QString id;
  QString name;
  QString schedule;  // cron expression
  QString prompt;
  QString model;
  QString workspaceDir;  // read from "workspace_dir", as the job list spells it
  bool enabled = false;

  static BorvikAutomationJob fromMap(const QVariantMap& map);
  QString toString() const;
  bool operator==(const BorvikAutomationJob&) const = default;
};

}  // namespace dorvane
