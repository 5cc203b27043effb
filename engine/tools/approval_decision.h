#pragma once

#include <cstdint>

namespace borvik {

// The user's answer to a request to run a high-risk tool call. Only `Approved` lets the call run.
enum class ApprovalDecision : int32_t {
  Approved = 0,
  Denied = 1,
  Timeout = 2,
  Pending = 3,
};

}  // namespace borvik
