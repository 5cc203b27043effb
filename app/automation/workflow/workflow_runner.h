#pragma once

// Runs a workflow graph once: orders the nodes (Kahn's algorithm, first in first out, ties in node order), runs
// them one after another and passes each node's text output along the edges. Input, code and output nodes only
// move text; an llm node sends one message to the engine in a session made for it (created right before the node
// with the workflow's name in a private working folder below the system's temporary folder, destroyed after the
// reply, also after a failure, and its folder removed with whatever the session left in it).
#include <functional>
#include <stdexcept>

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include "automation/workflow/workflow_graph.h"

namespace dorvane {

class Clock;
class EngineClient;

// A node that could not produce an output: its session could not be created ("Create session failed."), or the
// engine answered with an API error (the reply's content).
class WorkflowNodeError : public std::runtime_error {
 public:
  explicit WorkflowNodeError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

struct WorkflowRunnerResult {
  QMap<QString, QString> outputs;    // node id -> output text
  QMap<QString, QString> durations;  // node id -> formatWorkflowDuration of its run time
};

// "999ms" under a second; otherwise seconds with two decimals under 10 s and one from 10 s on (decided on the
// unrounded value): "1.23s", "12.3s", and 9999 ms gives "10.00s".
QString formatWorkflowDuration(qint64 milliseconds);

class WorkflowRunnerService {
 public:
  using NodeStarted = std::function<void(const QString& nodeId)>;
  using NodeFinished = std::function<void(const QString& nodeId, bool success)>;

  // Fails with FormatError "流程图存在环路，无法执行" before any callback when the graph has a cycle or two nodes
  // share an id. A node's failure (the engine's exception, or WorkflowNodeError) propagates unchanged
  // after onNodeFinished(id, false); the remaining nodes do not run. `engine` and `clock` must outlive the run.
  static QCoro::Task<WorkflowRunnerResult> run(WorkflowGraph graph, NodeStarted onNodeStarted,
                                               NodeFinished onNodeFinished, QString model, EngineClient& engine,
                                               Clock& clock);

  // One node's output for its input text.
  static QCoro::Task<QString> runNode(QString input, WorkflowNode node, QString model, QString workflowName,
                                      EngineClient& engine);
};

}  // namespace dorvane
