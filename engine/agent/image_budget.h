#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/message.h"

namespace borvik {

struct ContextImageBudgetConfig {
  int32_t max_images = 16;  // negative counts as 0
  bool replace_oldest_first = true;
};

struct ContextImageBudgetResult {
  std::vector<std::shared_ptr<Message>> messages;
  int32_t total_images = 0;
  int32_t retained_images = 0;
  int32_t replaced_images = 0;
  int32_t omitted_missing_images = 0;
};

// Replaces images whose file is gone, then the images beyond the limit, by short notices; changed messages
// are copies.
ContextImageBudgetResult ApplyContextImageBudget(const std::vector<std::shared_ptr<Message>>& messages,
                                                 const ContextImageBudgetConfig& config);

}  // namespace borvik
