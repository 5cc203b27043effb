#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace borvik {

// Cuts a byte stream into lines as its pieces arrive. Every byte is searched for a line feed once: the search
// resumes where the last one stopped, and consumed lines are dropped from the front only when they make up
// most of the buffer. Reading a stream of n bytes therefore costs O(n), however the pieces are cut and however
// long one line grows (a reply of many megabytes on a single line is normal for a tool listing).
//
// A buffer made with a line limit holds no line longer than the limit: a line that outgrows it is dropped as
// its bytes arrive, up to the line feed that ends it, so a peer's line that never ends costs at most the limit
// (its room grows by doubling only up to what a line of the limit needs).
// The reader learns of each dropped line where it stood in the stream, through TakeOverlongLine().
class LineBuffer {
 public:
  // `max_line_bytes`: the most bytes a line may hold, its line feed not counted; 0 sets no limit.
  explicit LineBuffer(std::size_t max_line_bytes = 0) : max_line_bytes_(max_line_bytes) {}

  void Append(std::string_view bytes);

  // The next complete line without its line feed (a carriage return before it stays); none while the pending
  // bytes hold no line feed, or while a dropped line comes first (see TakeOverlongLine). The view is valid
  // until the next Append or TakeRest.
  std::optional<std::string_view> NextLine();

  // True, once for each, when the next line of the stream was dropped for outgrowing the limit; NextLine()
  // gives no line after it until it is taken. Its last bytes may still be arriving: they are dropped too.
  bool TakeOverlongLine();

  // The pending bytes, taken out: the unterminated rest once every complete line has been read.
  std::string TakeRest();
  // Drops the pending bytes, lines not yet read included, and starts a new stream.
  void Clear();
  // Gives back the room of the lines already read, when it is most of what the buffer holds: after a line of
  // many megabytes, so that it is not held while what was read from it is used. Views given out become invalid.
  void ReleaseReadLines();

  // Bytes received and not yet given out as lines.
  std::string_view pending() const { return std::string_view(buffer_).substr(start_); }
  bool empty() const { return start_ == buffer_.size(); }
  // True when NextLine() or TakeOverlongLine() has something to give.
  bool HasLine();

 private:
  bool OverlongLineFirst() const { return !overlong_at_.empty() && overlong_at_.front() == start_; }
  void DropConsumedFront();
  void AppendLimited(std::string_view bytes);

  std::size_t max_line_bytes_;
  std::string buffer_;
  std::size_t start_ = 0;    // first byte not yet given out
  std::size_t scanned_ = 0;  // bytes from start_ on known to hold no line feed
  // With a limit only:
  std::size_t tail_ = 0;             // bytes at the end of buffer_ after its last line feed
  bool dropping_ = false;            // the line being received outgrew the limit: its bytes are not kept
  std::deque<std::size_t> overlong_at_;  // where in buffer_ each dropped line stood, in stream order
};

}  // namespace borvik
