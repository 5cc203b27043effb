#pragma once

// A workflow described as a list of steps (a "steps" array, optional "links"), turned into a full graph: one node
// per step in a row from x = 60, 280 apart at y = 180, each with one "in" and one "out" port, linked as the
// links say or else chained in step order.
#include <QString>

#include "automation/workflow/workflow_graph.h"

namespace dorvane {

class WorkflowBlueprintLoader {
 public:
  // Fails with FormatError (backend/format_error.h) carrying the user-visible text ("steps 不能为空",
  // "存在重复步骤 id: <id>", "不支持的节点类型: <type>，仅支持 input/code/llm/output",
  // "流程必须至少包含一个 input 节点和一个 output 节点", or the JSON syntax error), and with JsonTypeError
  // (backend/json_text.h) when the top level is not an object or "steps" or "links" is not an array.
  static WorkflowGraph fromDescriptionJson(const QString& text, WorkflowTime now);
};

}  // namespace dorvane
