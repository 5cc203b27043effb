#pragma once

// What a Glob or Grep call searches: the directory and the pattern, each the first non-blank text under its
// keys (every entry matching in lower case), then inside "arguments", "args" and "input".
#include <QString>
#include <QStringList>
#include <QVariant>

namespace dorvane {

struct FileSearchInput {
  QString directory;
  QString pattern;

  static FileSearchInput read(const QVariant& input, const QStringList& patternKeys);
  // The directory and the pattern, those not empty, joined by two spaces.
  QString query() const;
};

}  // namespace dorvane
