#include "cases/case_holders.h"

namespace dorvane {

std::optional<CaseInfo> CaseHolders::caseById(const QString& id) const {
  for (const CaseInfo& info : cases()) {
    if (info.id == id) return info;
  }
  return std::nullopt;
}

}  // namespace dorvane
