/*
 * Decides on the steady clock whether a notice is sent, redraws either way, then sends.
 */
#include "recovery_debounce.h"

#include "common/clock.h"

namespace dorvane {

RecoveryDebounce::RecoveryDebounce(Clock& clock, std::function<void()> redraw,
                                   std::function<void(const QString&)> send)
    : clock_(clock), redraw_(std::move(redraw)), send_(std::move(send)) {}

bool RecoveryDebounce::notify(const QString& method) {
  const std::chrono::milliseconds now = clock_.steadyTime();
  const bool send = !lastSentAt_ || now - *lastSentAt_ >= kInterval;
  // Stamped before the callbacks run, so a notice raised from inside one is already held back.
  if (send) lastSentAt_ = now;
  if (redraw_) redraw_();
  if (send && send_) send_(method);
  return send;
}

}  // namespace dorvane
