#pragma once

// One expert persona of the backend: who it is, what it offers, and where its role file (the markdown the chat
// hands the agent as role instructions) comes from. A value: copies are cheap and compare field by field.
#include <optional>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

namespace dorvane {

struct Expert {
  QString id{};          // never empty in a parsed record
  QString title{};       // may be empty
  QString name{};        // the id when the list gave no name
  QString avatarUrl{};   // empty: no picture
  QString description{};
  QStringList tags{};
  QStringList expertise{};
  QStringList recommendQuestions{};
  QString roleFileUrl{}; // an http(s) address or a storage key; empty: no role file
  QString version{};
  qint64 usedCount = 0;

  bool hasRoleFile() const { return !roleFileUrl.trimmed().isEmpty(); }
  bool hasTitle() const { return !title.trimmed().isEmpty(); }
  // The trimmed title when there is one, else the name.
  QString displayTitle() const { return hasTitle() ? title.trimmed() : name; }

  bool operator==(const Expert&) const = default;

  // A record of the backend's expert list; none for a value that is not an object or has no id.
  static std::optional<Expert> tryParse(const nlohmann::ordered_json& value);
  // A list of texts given as a list, as one JSON text of a list, or as one text separated by "," or "，".
  static QStringList parseStringList(const nlohmann::ordered_json& value);
  // An integer given as a number (truncated toward zero) or as a text; 0 for anything else.
  static qint64 parseInt(const nlohmann::ordered_json& value);
};

}  // namespace dorvane
