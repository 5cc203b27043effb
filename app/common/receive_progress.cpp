/*
 * Judges each arrival against the cap and the receive window; only received() moves the window's
 * start.
 */
#include "common/receive_progress.h"

namespace dorvane {

ReceiveProgress::Step ReceiveProgress::headers(qint64 contentLength) const {
  if (tooLarge(contentLength)) return Step::tooLarge;
  return progressBytes_ == 0 ? Step::progress : Step::waiting;
}

ReceiveProgress::Step ReceiveProgress::received(qint64 received) {
  if (tooLarge(received)) return Step::tooLarge;
  // With a step of 65536, 65535 new bytes still wait.
  if (progressBytes_ > 0 && received - windowStart_ < progressBytes_) return Step::waiting;
  windowStart_ = received;
  return Step::progress;
}

}  // namespace dorvane
