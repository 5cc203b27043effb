/*
 * Words the error from its limit: 3000ms gives "timed out after 3000 ms".
 */
#include "common/time_limit.h"

#include <string>

namespace dorvane {

TimeLimitError::TimeLimitError(std::chrono::milliseconds limit)
    : std::runtime_error("timed out after " + std::to_string(limit.count()) + " ms") {}

}  // namespace dorvane
