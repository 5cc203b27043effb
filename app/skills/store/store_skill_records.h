#pragma once

// The skill store's records: one entry of the store list and the detail of one skill. Parsing never throws: a
// value that is not a usable record gives nothing. Texts are trimmed text forms (a missing or null value reads
// as the empty text).
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace dorvane {

struct StoreSkillItem {
  QString skillId;  // never blank in a parsed record
  QString skillName;
  QString descriptionZh;
  QString iconLargeUrl;
  QString latestVersion;

  // Nothing unless `value` is an object with a non-blank "skillId".
  static std::optional<StoreSkillItem> tryParse(const nlohmann::ordered_json& value);
};

struct StoreSkillDetail {
  QString skillId;
  QString skillName;
  QString descriptionZh;
  QString iconLargeUrl;
  QString latestVersion;
  QString downloadUrl;     // the skill package (a zip archive)
  qint64 archiveSize = 0;  // bytes
  QString contentUrl;      // the skill's markdown text
  // Lower-case hex SHA-256 of the package when the store gives one ("" otherwise); the download checks it.
  QString archiveSha256;

  // The five fields of the list entry.
  StoreSkillItem item() const;

  // Nothing unless `value` is an object with a non-blank "skillId" and an "archiveSize" that reads as an
  // integer (an integer, a real number truncated, or a text holding an integer).
  static std::optional<StoreSkillDetail> tryParse(const nlohmann::ordered_json& value);
};

}  // namespace dorvane
