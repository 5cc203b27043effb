/*
 * Builds the parts of the workflow editor around one shared state and takes them down in reverse.
 * Both controllers work on the same state and graph controller, so a change made through one part
 * is seen by the others.
 */
#include "automation/workflow_screen/workflow_page.h"

#include "automation/canvas/workflow_canvas_controller.h"
#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "automation/workflow_screen/workflow_screen_controller.h"

namespace dorvane {

// Members are initialised in the order the class declares them: state_, graph_, canvas_, screen_.
// Each initialiser dereferences earlier ones, so that declaration order must stay.
WorkflowPage::WorkflowPage(Services services, QObject* parent)
    : QObject(parent),
      state_(new WorkflowEditorState(WorkflowTime::now(services.clock), this)),
      graph_(std::make_unique<WorkflowGraphController>(*state_, services.clock)),
      canvas_(new WorkflowCanvasController(*state_, *graph_, this)),
      screen_(new WorkflowScreenController({.state = *state_,
                                            .graph = *graph_,
                                            .picker = services.picker,
                                            .messages = services.messages,
                                            .tracker = services.tracker,
                                            .log = services.log,
                                            .preferences = services.preferences,
                                            .engine = services.engine,
                                            .clock = services.clock},
                                           canvas_, this)) {}

// Left to ~QObject(), the child objects would be deleted after the member graph_ was already gone.
// A child deleted here leaves its parent's list, so it is not deleted twice.
WorkflowPage::~WorkflowPage() {
  // The controllers hold the graph controller and the state by reference: they go first.
  delete screen_;
  delete canvas_;
  graph_.reset();
  delete state_;
}

}  // namespace dorvane
