#include "backend/expert_paths.h"

#include <QProcessEnvironment>

namespace dorvane::ExpertPaths {

std::optional<QString> userHomeDirectory() {
  const QString home = QProcessEnvironment::systemEnvironment().value(QStringLiteral("HOME")).trimmed();
  if (home.isEmpty()) return std::nullopt;
  return home;
}

}  // namespace dorvane::ExpertPaths
