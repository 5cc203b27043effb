/*
 * Times a baseline pass that copies and scans each block once, so its cost grows in step with the
 * input.
 */
#include "testing/linear_read_time.h"

#include <cstring>
#include <string>

namespace borvik::testing {

std::chrono::nanoseconds PlainLinearReadTime(std::string_view bytes, std::size_t block_bytes) {
  const auto start = std::chrono::steady_clock::now();
  std::string buffer;
  std::size_t line_feeds = 0;
  // `block_bytes` must be above zero for `at` to advance; substr shortens the last block.
  for (std::size_t at = 0; at < bytes.size(); at += block_bytes) {
    const std::string_view block = bytes.substr(at, block_bytes);
    buffer.append(block);
    if (std::memchr(block.data(), '\n', block.size()) != nullptr) ++line_feeds;
  }
  // Keeps the work from being optimised away.
  volatile std::size_t sink = line_feeds + buffer.size();
  (void)sink;
  return std::chrono::steady_clock::now() - start;
}

}  // namespace borvik::testing
