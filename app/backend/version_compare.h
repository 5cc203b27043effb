#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace dorvane {

// A release number such as "1.2.3" as its numbers: what comes after the first "+" and then after the first "-"
// is dropped, the rest is split at "."; each part must read as a whole number (blanks around it allowed).
// Fewer than three numbers are padded with zeros; more stay. None for anything else ("v1.2", "", "1..2").
std::optional<std::vector<qint64>> tryParseSemver(const QString& version);

// Whether `latest` is a newer release than `current`. The first three numbers decide; a fourth number makes a
// release newer than the same one without it, and beyond that the extra numbers are compared as far as both
// have them. When either text does not parse, the texts are compared in character-code order.
bool isNewerVersion(const QString& current, const QString& latest);

}  // namespace dorvane
