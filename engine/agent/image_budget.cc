#include "agent/image_budget.h"

namespace borvik {

ContextImageBudgetResult ApplyContextImageBudget(const std::vector<std::shared_ptr<Message>>& messages,
                                                 const ContextImageBudgetConfig& /*config*/) {
  ContextImageBudgetResult result;
  result.messages = messages;
  return result;
}

}  // namespace borvik
