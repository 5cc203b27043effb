#pragma once

// The order of skill and plugin versions: the store offers an update when its version is newer than the
// installed one. Numbers of any length compare by value (they are kept as digit strings, never overflowing).
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace dorvane {

// A version of the form [v]1.2.3[-pre.release][+build]; the build part is dropped.
struct ParsedSkillVersion {
  // The release components as decimal digit strings without leading zeros ("0" for zero).
  std::vector<QString> core;
  // The pre-release identifiers, none when the version has no "-" part.
  std::optional<QStringList> preRelease;

  // Nothing when the trimmed text is not such a version.
  static std::optional<ParsedSkillVersion> tryParse(const QString& text);
  // -1, 0 or 1. Missing release components count as 0 (1.2 equals 1.2.0); a pre-release is older than its
  // release; numeric identifiers are older than alphanumeric ones.
  int compareTo(const ParsedSkillVersion& other) const;
};

// -1, 0 or 1: by ParsedSkillVersion when both parse, else run by run of digits and non-digits.
int compareSkillVersions(const QString& a, const QString& b);

// Both trimmed texts are non-empty and `candidate` is the greater.
bool isNewerSkillVersion(const QString& candidate, const QString& installed);

}  // namespace dorvane
