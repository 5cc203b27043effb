#pragma once

// The minimum-system check made before anything else is set up. A minimum exists only for macOS (12.0); this
// build's own system, Linux, has none, so it never refuses here — but the rule stays code, read through an
// injectable version source, so that its refusal path is exercised.
#include <functional>
#include <optional>

#include <QString>

namespace dorvane {

struct SystemVersion {
  QString system;  // "macOS", "Linux", ...
  int major = 0;
  int minor = 0;
  int patch = 0;

  // "11.7.10": the three numbers in decimal joined by ".".
  QString numbers() const;
  bool operator==(const SystemVersion&) const = default;
};

using SystemVersionSource = std::function<SystemVersion()>;

// The running system: its kernel type and the leading numbers of its kernel release ("6.1.0-18-amd64" → 6.1.0).
SystemVersion currentSystemVersion();

// What the refusal box says.
struct SystemRefusal {
  QString title;
  QString details;
  bool operator==(const SystemRefusal&) const = default;
};

// The refusal for a system older than its minimum; none when it is new enough or has no minimum.
std::optional<SystemRefusal> checkMinimumSystem(const SystemVersion& version);

inline std::optional<SystemRefusal> checkMinimumSystem(const SystemVersionSource& source) {
  return checkMinimumSystem(source());
}

}  // namespace dorvane
