#include "automation/workflow/workflow_runner.h"

#include <QDir>
#include <QHash>
#include <QList>

#include "backend/app_logger.h"
#include "backend/format_error.h"
#include "backend/local_paths.h"
#include "common/clock.h"
#include "engine_client/engine_client.h"

namespace dorvane {
namespace {

const QString kWorkflowCycleError = QStringLiteral("流程图存在环路，无法执行");
const QString kWorkflowSessionCreateFailed = QStringLiteral("Create session failed.");

// A parameter's text form, trimmed (missing or null: empty).
QString workflowParamText(const WorkflowNode& node, const QString& key) { return node.params().text(key).trimmed(); }

struct WorkflowRunPlan {
  QList<QString> order;
  QHash<QString, QList<const WorkflowEdge*>> incoming;
};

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

QCoro::Task<QString> runLlmNode(QString input, WorkflowNode node, QString model, QString workflowName,
                                EngineClient& engine, Clock& clock) {
  QString prompt = workflowParamText(node, QStringLiteral("prompt"));
  if (prompt.isEmpty()) prompt = workflowParamText(node, QStringLiteral("subtitle"));
  if (prompt.isEmpty()) prompt = node.title();
  const QString message = input.isEmpty() ? prompt : prompt + QStringLiteral("\n\n输入:\n") + input;

  // Each llm node talks in a session of its own, made right before it and removed after it.
  const QString folder = QDir::cleanPath(buildDefaultWorkspaceDirectory(clock.now()));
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
      output = co_await runNode(input, node, model, graph.name(), engine, clock);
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
                                                    QString workflowName, EngineClient& engine, Clock& clock) {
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
                                  engine, clock);
  }
  if (type == u"output") co_return input.isEmpty() ? workflowParamText(node, QStringLiteral("value")) : input;
  co_return input;
}

}  // namespace dorvane
