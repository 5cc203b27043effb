#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace borvik::testing {

// How long the plainest linear reading of `bytes` takes here and now: block by block of `block_bytes`, each block
// appended to a buffer and searched for a line feed. A test that a reader is linear in its input compares the
// reader's time with this one rather than with a fixed time, which a sanitizer build on a busy machine exceeds
// while a reader that searches its whole buffer at every block stays thousands of times slower.
std::chrono::nanoseconds PlainLinearReadTime(std::string_view bytes, std::size_t block_bytes);

}  // namespace borvik::testing
