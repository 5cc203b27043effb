/*
 * Holds coroutines in pass() until open() is called; once open, pass() returns at once.
 */
#include "testing/gate.h"

#include <qcoro/qcorosignal.h>

namespace dorvane::testing {

void Gate::open() {
  open_ = true;
  emit opened();
}

QCoro::Task<void> Gate::pass() {
  if (open_) co_return;
  ++waiting_;
  co_await qCoro(this, &Gate::opened);
  --waiting_;
}

}  // namespace dorvane::testing
