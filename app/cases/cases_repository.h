#pragma once

// The cases' store. The least form keeps them in memory (the cases database replaces it): it starts with no
// cases, saving replaces a case by its id or adds it, and closing does nothing.
#include <QList>

#include <qcoro/qcorotask.h>

#include "cases/case_holders.h"

namespace dorvane {

class CasesRepository {
 public:
  QCoro::Task<QList<CaseInfo>> loadAll();
  QCoro::Task<void> save(CaseInfo info);
  QCoro::Task<void> close();

 private:
  QList<CaseInfo> cases_;
};

}  // namespace dorvane
