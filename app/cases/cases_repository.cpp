#include "cases/cases_repository.h"

namespace dorvane {

QCoro::Task<void> CasesRepository::close() { co_return; }

}  // namespace dorvane
