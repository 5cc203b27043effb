/*
 * Connects the workflow page to the editor state: it derives the counters and the node panel from
 * the state, sends panel edits to the graph controller, and loads, saves and runs the graph. State
 * changes come back through followState(), which emits only when a derived value differs from the
 * cached one. The three long operations are coroutines during which the page may be destroyed, so
 * each holds a QPointer to the controller and tests it after waiting. load(), save() and run()
 * start them detached and ignore a request while the same operation is under way.
 */
#include "automation/workflow_screen/workflow_screen_controller.h"

#include <QPointer>

#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "automation/workflow/workflow_runner.h"
#include "automation/workflow/workflow_graph_json.h"
#include "automation/workflow_screen/workflow_file.h"
#include "automation/workflow_screen/workflow_load_failure.h"
#include "backend/app_log.h"
#include "backend/event_tracker.h"
#include "backend/runtime_model.h"
#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/file_picker.h"
#include "common/message_bar_service.h"
#include "common/off_thread.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

}  // namespace

WorkflowScreenController::WorkflowScreenController(Services services, WorkflowCanvasController* canvas,
                                                   QObject* parent)
    : QObject(parent), services_(services), canvas_(canvas) {
  WorkflowEditorState& state = services_.state;
  // The panel depends on the graph and on the selection, so both signals lead to the same slot.
  connect(&state, &WorkflowEditorState::graphChanged, this, &WorkflowScreenController::followState);
  connect(&state, &WorkflowEditorState::selectedNodeIdsChanged, this, &WorkflowScreenController::followState);
  connect(&state, &WorkflowEditorState::isRunningChanged, this, &WorkflowScreenController::runningChanged);
  // Fills the caches from the current state, so that the first followState() compares against real
  // values and does not report a change that did not happen.
  panelKey_ = currentPanelKey();
  countersText_ = countersText();
}

WorkflowScreenController::~WorkflowScreenController() = default;

// ---- derived state

bool WorkflowScreenController::isRunning() const { return services_.state.isRunning(); }

QString WorkflowScreenController::countersText() const {
  const WorkflowGraph& graph = services_.state.graph();
  return QStringLiteral("节点 %1  连线 %2").arg(graph.nodes().size()).arg(graph.edges().size());
}

// The first selected node, as a copy that stays valid when the graph is replaced. There is none
// when nothing is selected or when the selected id is no longer in the graph.
std::optional<WorkflowNode> WorkflowScreenController::panelNode() const {
  const QStringList selected = services_.state.selectedNodeIds();
  if (selected.isEmpty()) return std::nullopt;
  const WorkflowNode* node = services_.state.graph().findNode(selected.first());
  if (!node) return std::nullopt;
  return *node;
}

// Gathers just what the panel shows. A change outside these fields, such as the "duration" a run
// writes, leaves the key equal and the panel undisturbed.
WorkflowScreenController::PanelKey WorkflowScreenController::currentPanelKey() const {
  const std::optional<WorkflowNode> node = panelNode();
  if (!node) return {};
  return {true, node->id(), node->type(), node->title(), node->params().text(QStringLiteral("value"))};
}

QString WorkflowScreenController::panelNodeId() const { return panelKey_.id; }
QString WorkflowScreenController::panelNodeType() const { return panelKey_.type; }
QString WorkflowScreenController::panelTitle() const { return panelKey_.title; }
QString WorkflowScreenController::panelValue() const { return panelKey_.value; }

void WorkflowScreenController::followState() {
  const QString counters = countersText();
  if (counters != countersText_) {
    countersText_ = counters;
    emit countersChanged();
  }
  PanelKey key = currentPanelKey();
  if (!(key == panelKey_)) {
    panelKey_ = std::move(key);
    // The key and the revision are both updated before the signal, so a slot that reads them back
    // gets the new values.
    ++panelRevision_;
    emit panelChanged();
  }
}

// ---- the panel

void WorkflowScreenController::commitTitle(const QString& text) {
  if (!panelKey_.present) return;
  // panelKey_ is not touched here; it follows through followState() when the state reports the
  // change.
  services_.graph.updateNodeTitle(panelKey_.id, text);
}

void WorkflowScreenController::commitValue(const QString& text) {
  if (!panelKey_.present) return;
  services_.graph.updateNodeParam(panelKey_.id, QStringLiteral("value"), text);
}

void WorkflowScreenController::deleteNode() {
  if (!panelKey_.present) return;
  services_.graph.removeNode(panelKey_.id);
  services_.state.setSelectedNodeIds({});
}

// ---- load

void WorkflowScreenController::setLoading(bool on) {
  // Setting the same value again emits nothing, so bindings react to real changes only.
  if (loading_ == on) return;
  loading_ = on;
  emit loadingChanged();
}

void WorkflowScreenController::setSaving(bool on) {
  if (saving_ == on) return;
  saving_ = on;
  emit savingChanged();
}

// Drops the selected nodes, the half-drawn connection and the selected edge, which may refer to
// parts of a graph that has just been replaced.
void WorkflowScreenController::clearSelection() {
  WorkflowEditorState& state = services_.state;
  state.setSelectedNodeIds({});
  state.setDraftConnection(std::nullopt);
  state.setSelectedEdgeId(std::nullopt);
}

void WorkflowScreenController::load() {
  // The test for a load in progress is made here and not in loadWorkflow(), so a caller that
  // awaits the coroutine directly has to make it itself.
  if (loading_) return;
  startDetached(loadWorkflow());
}

QCoro::Task<void> WorkflowScreenController::loadWorkflow() {
  QPointer<WorkflowScreenController> self(this);
  // A copy in the coroutine's frame, usable without going through `this`. It holds references, so
  // it does not keep the services alive.
  const Services services = services_;
  setLoading(true);
  QStringList files;
  try {
    OpenFilesRequest request{.nameFilters = {QStringLiteral("JSON (*.json)")}, .multiple = false};
    files = co_await services.picker.openFiles(std::move(request));
  } catch (...) {
    // Without this a failed panel would leave the flag set, and load() would refuse each later
    // request. The exception then goes on to the caller with nothing logged or shown.
    if (self) self->setLoading(false);
    throw;
  }
  if (!self) co_return;
  const QString path = files.isEmpty() ? QString() : files.first();
  // A closed panel gives no file: the load ends quietly and the current graph stays.
  if (path.trimmed().isEmpty()) {
    setLoading(false);
    co_return;
  }
  // The handler below just keeps the exception. That way one test of `self` covers success and
  // failure before anything is reported.
  std::exception_ptr failure;
  try {
    // Reading and parsing a file of several megabytes would hold the window up.
    auto loading =
        runOffThread([path, now = WorkflowTime::now(services.clock)] { return loadWorkflowFile(path, now); });
    // The worker has its own copies of the path and the time and works on no editor state; the
    // finished graph is put in place after this wait.
    const WorkflowGraph graph = co_await loading;
    if (!self) co_return;
    // The view position stored in the file is dropped for a default one. The selection is cleared
    // after the exchange, since it belonged to the old graph.
    services.graph.replaceGraph(graph.copyWith({.viewport = WorkflowViewport{}}));
    clearSelection();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    const WorkflowLoadFailure described = describeWorkflowLoadFailure(failure, path);
    // The kind decides the log level alone; the tracker and the message bar get their texts for
    // every kind.
    if (described.kind == WorkflowLoadFailure::Kind::badFormat) {
      services.log.warning(described.logLine, failure);
    } else {
      services.log.error(described.logLine, failure);
    }
    services.tracker.trackSystemException(QString::fromUtf16(kLevelError), described.trackedMessage,
                                          QString::fromUtf16(kWorkflowImportFailed), failure);
    services.messages.show(described.userMessage);
  }
  setLoading(false);
}

// ---- save

void WorkflowScreenController::save() {
  if (saving_) return;
  startDetached(saveCurrentWorkflow());
}

QCoro::Task<void> WorkflowScreenController::saveCurrentWorkflow() {
  QPointer<WorkflowScreenController> self(this);
  const Services services = services_;
  setSaving(true);
  try {
    // Copied before the panel opens, so edits made while the user picks a name are not in the
    // file, and the proposed name matches what is written.
    const WorkflowGraph graph = services.state.graph();
    SaveFileRequest request{.title = QStringLiteral("保存工作流文件"),
                            .suggestedName = proposedWorkflowFileName(graph.name())};
    const QString chosen = co_await services.picker.saveFile(std::move(request));
    if (!self) co_return;
    if (!chosen.trimmed().isEmpty()) {
      const QString path = workflowSavePath(chosen);
      // The graph is turned into bytes here; the worker gets finished bytes and a path and shares
      // nothing with the editor.
      QByteArray bytes = workflowGraphToJsonText(graph);
      auto writing = runOffThread([path, bytes = std::move(bytes)] { writeFileAtomically(path, bytes); });
      co_await writing;
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // When the page is gone there is nobody to tell and no flag to clear, but the exception is
    // still passed on below.
    if (self) {
      services.log.error(QStringLiteral("保存工作流失败"), failure);
      services.messages.show(QStringLiteral("保存失败，请检查文件权限或路径"));
      self->setSaving(false);
    }
    std::rethrow_exception(failure);
  }
  if (self) setSaving(false);
}

// ---- run

void WorkflowScreenController::run() {
  if (isRunning()) return;
  startDetached(runWorkflow());
}

// Records a failed run twice, as a result event and as a system exception. `cause` is null when
// the run was refused without an exception, as for a missing model.
void WorkflowScreenController::trackRunFailure(const QString& reason, const std::exception_ptr& cause) {
  services_.tracker.track(QString::fromLatin1(kRunResultEvent),
                          {{"vellomir_is_success", false}, {"vellomir_fail_reason", reason.toStdString()}});
  services_.tracker.trackSystemException(QString::fromUtf16(kLevelError), reason, QString::fromUtf16(kRunFailedType),
                                         cause);
}

QCoro::Task<void> WorkflowScreenController::runWorkflow() {
  WorkflowEditorState& state = services_.state;
  if (state.isRunning()) co_return;
  // The run works on this copy, so edits made meanwhile do not change what is executed.
  const WorkflowGraph snapshot = state.graph();
  if (snapshot.nodes().isEmpty()) co_return;
  const std::optional<QString> model = loadBorvikRuntimeModel(services_.preferences);
  // A model of nothing but spaces counts as missing. Returning here, before the running flag and
  // the node marks are set, leaves nothing to undo.
  if (!model || model->trimmed().isEmpty()) {
    trackRunFailure(QStringLiteral("模型未配置"), nullptr);
    co_return;
  }

  QPointer<WorkflowScreenController> self(this);
  // The state has a pointer of its own because ~WorkflowPage() deletes the controller before the
  // state. The callbacks below capture this one, not `this`, and so work for as long as the state
  // exists.
  QPointer<WorkflowEditorState> cells(&state);
  const Services services = services_;
  state.setIsRunning(true);
  // Resets each node to idle in one assignment, which also replaces the marks of the previous run.
  QMap<QString, QString> statuses;
  for (const WorkflowNode& node : snapshot.nodes()) statuses.insert(node.id(), workflow_run_status::idle());
  state.setNodeRunStatus(statuses);

  // After the try block exactly one of the two is set: the result when the run returned, the
  // failure when it threw.
  std::optional<WorkflowRunnerResult> result;
  std::exception_ptr failure;
  try {
    WorkflowRunnerService::NodeStarted started = [cells](const QString& nodeId) {
      if (cells) cells->setNodeRunStatusOf(nodeId, workflow_run_status::running());
    };
    WorkflowRunnerService::NodeFinished finished = [cells](const QString& nodeId, bool success) {
      if (cells) {
        cells->setNodeRunStatusOf(nodeId, success ? workflow_run_status::success() : workflow_run_status::failed());
      }
    };
    result = co_await WorkflowRunnerService::run(snapshot, started, finished, *model, services.engine, services.clock);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) {
    // With the controller gone but the state still there, the flag must be cleared, or the state
    // would count as running for good.
    if (cells) cells->setIsRunning(false);
    co_return;
  }
  if (result) {
    // Goes through all nodes of the copy, not just those with a result: value() gives a default
    // for a missing id, so output left from an earlier run is overwritten.
    for (const WorkflowNode& node : snapshot.nodes()) {
      services.graph.updateNodeParam(node.id(), QStringLiteral("duration"), result->durations.value(node.id()));
      services.graph.updateNodeParam(node.id(), QStringLiteral("output"), result->outputs.value(node.id()));
    }
  } else {
    const QString reason = errorText(failure);
    services.log.error(QStringLiteral("运行工作流失败"), failure);
    trackRunFailure(reason, failure);
    services.messages.show(QStringLiteral("运行失败，请检查节点配置或模型状态"));
  }
  // Cleared last, so that whoever reacts to the end of the run finds the results already in the
  // graph.
  state.setIsRunning(false);
}

}  // namespace dorvane
