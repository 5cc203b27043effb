#pragma once

// The cases database. The least form has no database: there are no cases, and closing does nothing.
#include <qcoro/qcorotask.h>

namespace dorvane {

class CasesRepository {
 public:
  QCoro::Task<void> close();
};

}  // namespace dorvane
