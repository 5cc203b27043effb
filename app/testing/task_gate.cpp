/*
 * A coroutine that finds the gate closed is counted in waiting_ and suspended until opened() is
 * emitted; an open gate lets it pass uncounted.
 */
#include "testing/task_gate.h"

#include "common/first_emission.h"

namespace dorvane::testing {

void TaskGate::open() {
  open_ = true;
  emit opened();
}

QCoro::Task<void> TaskGate::pass() {
  if (open_) co_return;
  ++waiting_;
  FirstEmission<void> opened(this, &TaskGate::opened);
  co_await opened;
  --waiting_;
}

}  // namespace dorvane::testing
