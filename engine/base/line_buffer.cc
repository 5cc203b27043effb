#include "base/line_buffer.h"

#include <cstring>
#include <utility>

namespace borvik {

void LineBuffer::Append(std::string_view bytes) {
  // Dropping the consumed front costs as much as the bytes that stay, so it waits until they are the smaller
  // part: each byte is moved a bounded number of times on average.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

bool LineBuffer::HasLine() {
  const std::size_t from = start_ + scanned_;
  if (from >= buffer_.size()) return false;
  if (std::memchr(buffer_.data() + from, '\n', buffer_.size() - from) != nullptr) return true;
  scanned_ = buffer_.size() - start_;
  return false;
}

std::optional<std::string_view> LineBuffer::NextLine() {
  const std::size_t from = start_ + scanned_;
  if (from >= buffer_.size()) return std::nullopt;
  const void* found = std::memchr(buffer_.data() + from, '\n', buffer_.size() - from);
  if (found == nullptr) {
    scanned_ = buffer_.size() - start_;
    return std::nullopt;
  }
  const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
  const std::string_view line = std::string_view(buffer_).substr(start_, end - start_);
  start_ = end + 1;
  scanned_ = 0;
  return line;
}

std::string LineBuffer::TakeRest() {
  std::string rest = buffer_.substr(start_);
  Clear();
  return rest;
}

void LineBuffer::Clear() {
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
}

}  // namespace borvik
