#pragma once

// What a WorkflowParams holds (for the JSON conversions only; other code uses workflow_params.h).
#include "automation/workflow/workflow_params.h"
#include "backend/json_text.h"

namespace dorvane {

struct WorkflowParams::Data {
  Json object = Json::object();
};

}  // namespace dorvane
