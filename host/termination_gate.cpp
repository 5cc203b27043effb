/*
 * Answers termination requests from two flags that are only ever set, so just the first refusal is
 * announced.
 */
#include "termination_gate.h"

namespace dorvane {

bool TerminationGate::requestTermination() {
  if (allowed_) return true;
  if (!announced_) {
    // Set before the call, so a request made from within announce_ is refused without a second
    // announcement.
    announced_ = true;
    if (announce_) announce_();
  }
  return false;
}

}  // namespace dorvane
