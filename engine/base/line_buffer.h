#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace borvik {

// Cuts a byte stream into lines as its pieces arrive. Every byte is searched for a line feed once: the search
// resumes where the last one stopped, and consumed lines are dropped from the front only when they make up
// most of the buffer. Reading a stream of n bytes therefore costs O(n), however the pieces are cut and however
// long one line grows (a reply of many megabytes on a single line is normal for a tool listing).
class LineBuffer {
 public:
  void Append(std::string_view bytes);

  // The next complete line without its line feed (a carriage return before it stays); none while the pending
  // bytes hold no line feed. The view is valid until the next Append or TakeRest.
  std::optional<std::string_view> NextLine();

  // The pending bytes, taken out: the unterminated rest once every complete line has been read.
  std::string TakeRest();
  // Drops the pending bytes, lines not yet read included.
  void Clear();

  // Bytes received and not yet given out as lines.
  std::string_view pending() const { return std::string_view(buffer_).substr(start_); }
  bool empty() const { return start_ == buffer_.size(); }
  // True when a complete line waits.
  bool HasLine();

 private:
  std::string buffer_;
  std::size_t start_ = 0;    // first byte not yet given out
  std::size_t scanned_ = 0;  // bytes from start_ on known to hold no line feed
};

}  // namespace borvik
