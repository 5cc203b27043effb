#pragma once

// The workflow editor page as the main screen makes it, once: the editor state cells, the graph controller (their
// only writer), the canvas controller and the page controller, living together as long as the main screen.
#include <memory>

#include <QObject>

namespace dorvane {

class AppLog;
class Clock;
class EngineClient;
class EventTracker;
class FilePicker;
class MessageBarService;
class Preferences;
class WorkflowCanvasController;
class WorkflowEditorState;
class WorkflowGraphController;
class WorkflowScreenController;

class WorkflowPage : public QObject {
  Q_OBJECT

 public:
  struct Services {
    FilePicker& picker;
    MessageBarService& messages;
    EventTracker& tracker;
    AppLog& log;
    Preferences& preferences;
    EngineClient& engine;
    Clock& clock;
  };

  explicit WorkflowPage(Services services, QObject* parent = nullptr);
  ~WorkflowPage() override;

  WorkflowEditorState& state() const { return *state_; }
  WorkflowGraphController& graph() const { return *graph_; }
  WorkflowCanvasController* canvas() const { return canvas_; }
  // What WorkflowScreen.qml binds to.
  WorkflowScreenController* screen() const { return screen_; }

 private:
  WorkflowEditorState* state_;
  std::unique_ptr<WorkflowGraphController> graph_;
  WorkflowCanvasController* canvas_;
  WorkflowScreenController* screen_;
};

}  // namespace dorvane
