#pragma once

// How the receiving of an answer is judged, for every transfer that bounds what it takes in: the body may hold at
// most `maxBytes` (declared or received), and only real progress starts the receive window again: at least
// `progressBytes` more since the window last started. A trickle of a few bytes a minute never counts as progress.
#include <QtGlobal>

namespace dorvane {

// The progress a download must make in each receive window: less than 64 KiB in two minutes is a tenth of what a
// dial-up line brings, no transfer worth waiting for.
inline constexpr qint64 kDownloadProgressBytes = 64 * 1024;

class ReceiveProgress {
 public:
  enum class Step {
    waiting,   // nothing changes: the window runs on
    progress,  // enough arrived: start the receive window again
    tooLarge,  // beyond the cap: end the transfer
  };

  // `progressBytes` 0: every piece counts as progress. `maxBytes` 0: no cap.
  ReceiveProgress(qint64 progressBytes, qint64 maxBytes) : progressBytes_(progressBytes), maxBytes_(maxBytes) {}

  // The answer's headers arrived, declaring `contentLength` (negative: none); they are progress only when every
  // piece is.
  Step headers(qint64 contentLength) const;
  // A piece arrived: `received` bytes of the body in all so far.
  Step received(qint64 received);
  // Whether a body of `size` bytes is beyond the cap.
  bool tooLarge(qint64 size) const { return maxBytes_ > 0 && size > maxBytes_; }

 private:
  qint64 progressBytes_;
  qint64 maxBytes_;
  qint64 windowStart_ = 0;  // the bytes received when the window last started
};

}  // namespace dorvane
