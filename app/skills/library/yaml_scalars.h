#pragma once

// YAML as the skill library reads a SKILL.md front matter: yaml-cpp parses, and our own code gives plain
// (unquoted) scalars their YAML 1.2 core-schema types, which yaml-cpp leaves to the reader. So an unquoted 1.10 is
// the number 1.1, TRUE a flag and ~ null, while quoted and block scalars stay texts exactly as written.
#include <optional>

#include <QHash>
#include <QString>

namespace dorvane {

// One value as the library reads it.
struct YamlValue {
  enum class Kind { null, flag, text };
  Kind kind = Kind::null;
  bool flag = false;
  // The text form: "" for null, "true"/"false", integers in decimal, floats shortest (1.0, 1.1, 1e+21,
  // Infinity), texts as they are, lists and mappings as compact JSON.
  QString text;
};

// A plain scalar typed by the core schema: null (~, null, Null, NULL, empty), flags (true/True/TRUE and the
// same for false), integers (decimal, 0o octal, 0x hexadecimal), floats (with .inf and .nan forms), else a text.
// A scalar longer than 256 characters is no null, flag or number: it stays a text as written.
YamlValue typePlainYamlScalar(const QString& scalar);

// The top-level mapping of a YAML document, by the text of each scalar key (the first of repeated keys wins);
// nothing when the text is not valid YAML or its top level is not a mapping. Never throws.
std::optional<QHash<QString, YamlValue>> readYamlTopLevelMapping(const QString& document);

}  // namespace dorvane
