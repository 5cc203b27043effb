#include "automation/workflow/workflow_runner.h"

#include <optional>

#include <QDir>
#include <QHash>
#include <QList>
#include <QTemporaryDir>

#include "backend/app_logger.h"
#include "backend/format_error.h"
#include "common/clock.h"
#include "common/off_thread.h"
#include "engine_client/engine_client.h"

namespace dorvane {

// The order the nodes run in and each node's incoming edges. Outside the anonymous namespace: run()'s coroutine
// frame holds one.
struct WorkflowRunPlan {
  QList<QString> order;
  QHash<QString, QList<const WorkflowEdge*>> incoming;
};

namespace {

const QString kWorkflowCycleError = QStringLiteral("流程图存在环路，无法执行");
const QString kWorkflowSessionCreateFailed = QStringLiteral("Create session failed.");

// A parameter's text form, trimmed (missing or null: empty).
QString workflowParamText(const WorkflowNode& node, const QString& key) { return node.params().text(key).trimmed(); }

// Kahn's algorithm with a first-in first-out queue started in node order.
WorkflowRunPlan planWorkflowRun(const WorkflowGraph& graph) {
  WorkflowRunPlan plan;
  QHash<QString, QList<const WorkflowEdge*>> outgoing;
  QHash<QString, qsizetype> inDegree;
  for (const WorkflowNode& node : graph.nodes()) {
    plan.incoming.insert(node.id(), {});
    outgoing.insert(node.id(), {});
  }
  // Two nodes sharing an id cannot be ordered.
  if (plan.incoming.size() < graph.nodes().size()) throw FormatError(kWorkflowCycleError);
  for (const WorkflowEdge& edge : graph.edges()) {
    if (!plan.incoming.contains(edge.fromNodeId) || !plan.incoming.contains(edge.toNodeId)) continue;
    plan.incoming[edge.toNodeId].append(&edge);
    outgoing[edge.fromNodeId].append(&edge);
  }
  QList<QString> queue;
  for (const WorkflowNode& node : graph.nodes()) {
    const qsizetype degree = plan.incoming.value(node.id()).size();
    inDegree.insert(node.id(), degree);
    if (degree == 0) queue.append(node.id());
  }
  for (qsizetype head = 0; head < queue.size(); ++head) {
    const QString id = queue[head];
    plan.order.append(id);
    for (const WorkflowEdge* edge : outgoing.value(id)) {
      if (--inDegree[edge->toNodeId] == 0) queue.append(edge->toNodeId);
    }
  }
  if (plan.order.size() < graph.nodes().size()) throw FormatError(kWorkflowCycleError);
  return plan;
}

QString joinWorkflowInputs(const QList<const WorkflowEdge*>& incoming, const QMap<QString, QString>& outputs) {
  QStringList texts;
  for (const WorkflowEdge* edge : incoming) {
    const QString text = outputs.value(edge->fromNodeId);
    if (!text.trimmed().isEmpty()) texts.append(text);
  }
  return texts.join(QLatin1Char('\n'));
}

// A private folder of the node's own below the system's temporary folder; none when it cannot be made. The
// working folder is its subfolder "workflow": the engine files a session's transcript by the last part of its
// folder, so every node's goes to the same project instead of one project per node and run.
std::optional<QString> makeWorkflowNodeFolder() {
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dorvane-workflow-XXXXXX"));
  if (!root.isValid()) return std::nullopt;
  root.setAutoRemove(false);
  return root.path();
}

QCoro::Task<QString> askInNodeSession(QString message, QString model, QString workflowName, QString folder,
                                      EngineClient& engine) {
  const QString sessionId = co_await engine.sessionCreate(workflowName, folder);
  if (sessionId.isEmpty()) throw WorkflowNodeError(kWorkflowSessionCreateFailed);

  BorvikAgentResponse response;
  std::exception_ptr failure;
  QList<BorvikContentBlock> content;
  content.append(BorvikContentBlock::textBlock(message));
  try {
    response = co_await engine.sessionProcessMessage(std::move(content), model, sessionId);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await engine.sessionDestroy(sessionId);
  } catch (...) {
    AppLogger::warning(QStringLiteral("[Workflow] 删除节点会话失败: ") + sessionId, std::current_exception());
  }
  if (failure) std::rethrow_exception(failure);
  if (response.isApiError) throw WorkflowNodeError(response.content);
  co_return response.content;
}

QCoro::Task<QString> runLlmNode(QString input, WorkflowNode node, QString model, QString workflowName,
                                EngineClient& engine) {
  QString prompt = workflowParamText(node, QStringLiteral("prompt"));
  if (prompt.isEmpty()) prompt = workflowParamText(node, QStringLiteral("subtitle"));
  if (prompt.isEmpty()) prompt = node.title();
  const QString message = input.isEmpty() ? prompt : prompt + QStringLiteral("\n\n输入:\n") + input;

  // Each llm node talks in a session of its own, made right before it and removed after it, in a working folder
  // that goes with it: the user asked for the reply, not for a folder per node and run.
  const std::optional<QString> root = makeWorkflowNodeFolder();
  if (!root) throw WorkflowNodeError(kWorkflowSessionCreateFailed);
  QString output;
  std::exception_ptr failure;
  try {
    output = co_await askInNodeSession(message, std::move(model), std::move(workflowName),
                                       *root + QStringLiteral("/workflow"), engine);
  } catch (...) {
    failure = std::current_exception();
  }
  // What the agent wrote there may be a large tree: removed off the GUI thread (links are removed, not followed).
  auto removing = runOffThread([folder = *root] { return QDir(folder).removeRecursively(); });
  if (!co_await removing) {
    AppLogger::warning(QStringLiteral("[Workflow] 删除节点工作目录失败: ") + *root);
  }
  if (failure) std::rethrow_exception(failure);
  co_return output;
}

}  // namespace

QString formatWorkflowDuration(qint64 milliseconds) {
  if (milliseconds < 1000) return QString::number(milliseconds) + QStringLiteral("ms");
  const double seconds = static_cast<double>(milliseconds) / 1000.0;
  return QString::number(seconds, 'f', seconds < 10.0 ? 2 : 1) + QStringLiteral("s");
}

QCoro::Task<WorkflowRunnerResult> WorkflowRunnerService::run(WorkflowGraph graph, NodeStarted onNodeStarted,
                                                             NodeFinished onNodeFinished, QString model,
                                                             EngineClient& engine, Clock& clock) {
  const WorkflowRunPlan plan = planWorkflowRun(graph);
  WorkflowRunnerResult result;
  for (const QString& id : plan.order) {
    const WorkflowNode node = *graph.findNode(id);
    const std::chrono::milliseconds started = clock.steadyTime();
    if (onNodeStarted) onNodeStarted(id);
    QString output;
    try {
      const QString input = joinWorkflowInputs(plan.incoming.value(id), result.outputs);
      output = co_await runNode(input, node, model, graph.name(), engine);
    } catch (...) {
      if (onNodeFinished) onNodeFinished(id, false);
      throw;
    }
    result.outputs.insert(id, output);
    result.durations.insert(id, formatWorkflowDuration((clock.steadyTime() - started).count()));
    if (onNodeFinished) onNodeFinished(id, true);
  }
  co_return result;
}

QCoro::Task<QString> WorkflowRunnerService::runNode(QString input, WorkflowNode node, QString model,
                                                    QString workflowName, EngineClient& engine) {
  const QString type = node.type().toLower();
  if (type == u"input") {
    const QString value = workflowParamText(node, QStringLiteral("value"));
    co_return value.isEmpty() ? workflowParamText(node, QStringLiteral("subtitle")) : value;
  }
  if (type == u"code") {
    const QString code = workflowParamText(node, QStringLiteral("code"));
    if (code.isEmpty()) co_return input;
    co_return input.isEmpty() ? code : code + QLatin1Char('\n') + input;
  }
  if (type == u"llm") {
    co_return co_await runLlmNode(std::move(input), std::move(node), std::move(model), std::move(workflowName),
                                  engine);
  }
  if (type == u"output") co_return input.isEmpty() ? workflowParamText(node, QStringLiteral("value")) : input;
  co_return input;
}

}  // namespace dorvane
