#pragma once

// The workflow editor page: the toolbar's counters and its save, load and run actions, and the node properties
// panel beside the canvas. The graph, the selection and the run statuses live in the application-wide editor
// state; every change to the graph goes through the graph controller. The page (WorkflowScreen.qml) binds to the
// values below and forwards input; it lives as long as the main screen, and every flow checks after each wait that
// this controller is still there before it touches anything.
//
// Load and save use the desktop's file panels; the file is read and written off the GUI thread. Failures are
// logged, tracked and shown in the message bar; a failing file panel is passed on to the uncaught-error handler.
#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "automation/canvas/workflow_canvas_controller.h"
#include "automation/workflow/workflow_graph.h"

namespace dorvane {

class AppLog;
class Clock;
class EngineClient;
class EventTracker;
class FilePicker;
class MessageBarService;
class Preferences;
class WorkflowEditorState;
class WorkflowGraphController;

class WorkflowScreenController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main screen")
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY savingChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)
  // "节点 N  连线 M".
  Q_PROPERTY(QString countersText READ countersText NOTIFY countersChanged)
  // The node the properties panel shows: the first selected id's first node; none (hasPanelNode false) otherwise.
  // panelChanged is emitted when the shown node, its type, title or value changes (the fields then show the
  // stored texts again, dropping what was typed without Enter).
  Q_PROPERTY(bool hasPanelNode READ hasPanelNode NOTIFY panelChanged)
  Q_PROPERTY(QString panelNodeId READ panelNodeId NOTIFY panelChanged)
  Q_PROPERTY(QString panelNodeType READ panelNodeType NOTIFY panelChanged)
  Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY panelChanged)
  // The text form of the node's "value" parameter; empty when it has none.
  Q_PROPERTY(QString panelValue READ panelValue NOTIFY panelChanged)
  // Counts the panelChanged signals: the fields show the stored texts again at every new number.
  Q_PROPERTY(int panelRevision READ panelRevision NOTIFY panelChanged)
  // The canvas's controller, over the same editor state (WorkflowPage makes both); null in tests without a canvas.
  Q_PROPERTY(dorvane::WorkflowCanvasController* canvas READ canvas CONSTANT)

 public:
  struct Services {
    WorkflowEditorState& state;
    WorkflowGraphController& graph;
    FilePicker& picker;
    MessageBarService& messages;
    EventTracker& tracker;
    AppLog& log;
    // The selected model's engine reference (loadBorvikRuntimeModel) is read from here at each run.
    Preferences& preferences;
    EngineClient& engine;
    Clock& clock;
  };

  static constexpr char16_t kRunFailedType[] = u"工作流运行失败";
  static constexpr char kRunResultEvent[] = "vellomir_workflow_run_result";

  explicit WorkflowScreenController(Services services, WorkflowCanvasController* canvas = nullptr,
                                    QObject* parent = nullptr);
  ~WorkflowScreenController() override;

  // ---- the flows (awaitable; the toolbar's invokables start them)
  // Picks one JSON file and installs the graph it holds at the default viewport, clearing the selection.
  QCoro::Task<void> loadWorkflow();
  // Saves the current graph under a chosen name; a failure shows "保存失败，请检查文件权限或路径" and is passed on.
  QCoro::Task<void> saveCurrentWorkflow();
  // Runs the current graph once with the selected model, showing each node's status, then writes each node's
  // "duration" and "output" back. Ignored while a run is going on.
  QCoro::Task<void> runWorkflow();

  // ---- what the page's controls call
  Q_INVOKABLE void load();
  Q_INVOKABLE void save();
  Q_INVOKABLE void run();
  // The panel's fields on Enter, and its "删除节点".
  Q_INVOKABLE void commitTitle(const QString& text);
  Q_INVOKABLE void commitValue(const QString& text);
  Q_INVOKABLE void deleteNode();

  // ---- state
  bool isSaving() const { return saving_; }
  bool isLoading() const { return loading_; }
  bool isRunning() const;
  QString countersText() const;
  std::optional<WorkflowNode> panelNode() const;
  bool hasPanelNode() const { return panelNode().has_value(); }
  QString panelNodeId() const;
  QString panelNodeType() const;
  QString panelTitle() const;
  QString panelValue() const;
  int panelRevision() const { return panelRevision_; }
  WorkflowCanvasController* canvas() const { return canvas_; }

 signals:
  void savingChanged();
  void loadingChanged();
  void runningChanged();
  void countersChanged();
  void panelChanged();

 private:
  struct PanelKey {
    bool present = false;
    QString id;
    QString type;
    QString title;
    QString value;
    bool operator==(const PanelKey&) const = default;
  };
  PanelKey currentPanelKey() const;
  void followState();
  void setSaving(bool on);
  void setLoading(bool on);
  void clearSelection();
  void trackRunFailure(const QString& reason, const std::exception_ptr& cause);

  Services services_;
  WorkflowCanvasController* canvas_;
  bool saving_ = false;
  bool loading_ = false;
  PanelKey panelKey_;
  int panelRevision_ = 0;
  QString countersText_;
};

}  // namespace dorvane
