#include "testing/task_gate.h"

#include <qcoro/qcorosignal.h>

namespace dorvane::testing {

void TaskGate::open() {
  open_ = true;
  emit opened();
}

QCoro::Task<void> TaskGate::pass() {
  if (open_) co_return;
  ++waiting_;
  co_await qCoro(this, &TaskGate::opened);
  --waiting_;
}

}  // namespace dorvane::testing
