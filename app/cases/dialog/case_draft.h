#pragma once

// What the case dialog hands back: the case's name and working folder, not empty, and its tags in the order they
// were written. What the user typed or chose is trimmed; an edited case's field the user left alone is as stored.
#include <QString>
#include <QStringList>

#include "cases/case_info.h"

namespace dorvane {

struct CaseDraft {
  QString name;
  QString folder;
  QStringList tags{};

  bool operator==(const CaseDraft&) const = default;
};

// What the form starts with when it edits a case.
inline CaseDraft caseDraftOf(const CaseInfo& info) {
  return {.name = info.name, .folder = info.workspaceDir, .tags = info.tags};
}

}  // namespace dorvane
