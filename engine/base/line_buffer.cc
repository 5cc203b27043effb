#include "base/line_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace borvik {

void LineBuffer::DropConsumedFront() {
  // Dropping the consumed front costs as much as the bytes that stay, so it waits until they are the smaller
  // part: each byte is moved a bounded number of times on average.
  if (start_ == 0 || start_ < buffer_.size() - start_) return;
  buffer_.erase(0, start_);
  for (std::size_t& at : overlong_at_) at -= start_;
  start_ = 0;
}

void LineBuffer::Append(std::string_view bytes) {
  DropConsumedFront();
  if (max_line_bytes_ == 0) {
    buffer_.append(bytes);
  } else {
    AppendLimited(bytes);
  }
}

void LineBuffer::AppendLimited(std::string_view bytes) {
  // Doubling the room would take up to twice the limit for a line that then outgrows it. (A string's own reserve
  // doubles too, so the room is made in a new string.)
  const std::size_t needed = buffer_.size() + bytes.size();
  const std::size_t most = std::max(needed, start_ + max_line_bytes_ + 1 + bytes.size());
  if (needed > buffer_.capacity() && 2 * buffer_.capacity() > most) {
    std::string room;
    room.reserve(most);
    room.append(buffer_);
    buffer_.swap(room);
  }
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t length =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
    if (!dropping_ && tail_ + length > max_line_bytes_) {
      // The line's bytes kept so far go too; the line leaves only its mark.
      buffer_.resize(buffer_.size() - tail_);
      scanned_ = std::min(scanned_, buffer_.size() - start_);
      tail_ = 0;
      overlong_at_.push_back(buffer_.size());
      dropping_ = true;
    }
    if (found == nullptr) {
      if (!dropping_) {
        buffer_.append(bytes);
        tail_ += bytes.size();
      }
      return;
    }
    if (!dropping_) buffer_.append(bytes.substr(0, length + 1));
    dropping_ = false;
    tail_ = 0;
    bytes.remove_prefix(length + 1);
  }
}

bool LineBuffer::HasLine() {
  if (OverlongLineFirst()) return true;
  const std::size_t from = start_ + scanned_;
  if (from >= buffer_.size()) return false;
  if (std::memchr(buffer_.data() + from, '\n', buffer_.size() - from) != nullptr) return true;
  scanned_ = buffer_.size() - start_;
  return false;
}

std::optional<std::string_view> LineBuffer::NextLine() {
  if (OverlongLineFirst()) return std::nullopt;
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

bool LineBuffer::TakeOverlongLine() {
  if (!OverlongLineFirst()) return false;
  overlong_at_.pop_front();
  return true;
}

std::string LineBuffer::TakeRest() {
  std::string rest;
  if (start_ == 0) {
    rest = std::move(buffer_);  // a long unterminated line is handed over, not copied
  } else {
    rest = buffer_.substr(start_);
  }
  Clear();
  return rest;
}

void LineBuffer::ReleaseReadLines() {
  const std::size_t kept = buffer_.size() - start_;
  if (start_ < kept) return;
  buffer_.erase(0, start_);
  for (std::size_t& at : overlong_at_) at -= start_;
  start_ = 0;
  buffer_.shrink_to_fit();
}

void LineBuffer::Clear() {
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
  tail_ = 0;
  dropping_ = false;
  overlong_at_.clear();
}

}  // namespace borvik
