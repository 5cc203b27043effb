// The port the tasks page awaits: each call asks the dialog host to show a fresh form and answers what that form
// completes with; a form or a service that goes first still answers.
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "automation/task_dialog/automation_task_dialogs.h"
#include "common/fake_file_picker.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using Kind = AutomationTaskDialogOutcome::Kind;

// The service is built by a default member initializer from prefs, clock and picker, so those
// three must be declared before it. It is held by pointer so that a test can destroy it early, and
// `shown` holds QPointers so that a form's deletion can be seen.
struct Dialogs {
  testing::TempPreferences prefs;
  testing::VirtualClock clock;
  FakeFilePicker picker;
  std::unique_ptr<AutomationTaskDialogs> dialogs = std::make_unique<AutomationTaskDialogs>(
      AutomationTaskDialogController::Services{.preferences = prefs.preferences(), .clock = clock, .files = picker});
  QList<QPointer<AutomationTaskDialogController>> shown;

  Dialogs() {
    // Stands in for the dialog host. The slot runs during the emit, so a form is already in
    // `shown` when the call to show() returns its task.
    QObject::connect(dialogs.get(), &AutomationTaskDialogs::dialogRequested,
                     [this](AutomationTaskDialogController* form) { shown.append(form); });
  }
};

// Takes one port through three stages: a form that completes, a form still open when the service
// goes, and a call made after that.
TEST(AutomationTaskDialogsTest, EachCallShowsAFreshFormAndAnswersItsOutcome) {
  Dialogs d;
  const ShowAutomationTaskDialog show = d.dialogs->port();
  AutomationTask task;
  task.id = u"job-1"_s;
  task.name = u"周报"_s;
  testing::RunningTask<AutomationTaskDialogOutcome> editing(show(task));
  ASSERT_EQ(d.shown.size(), 1);
  EXPECT_TRUE(d.shown[0]->editMode());
  EXPECT_EQ(d.shown[0]->name(), u"周报"_s);
  EXPECT_EQ(d.dialogs->openForms(), 1);
  d.shown[0]->requestTogglePaused();
  ASSERT_TRUE(editing.finished());
  EXPECT_EQ(editing.outcome().result->kind, Kind::pauseToggled);
  EXPECT_EQ(d.dialogs->openForms(), 0);
  // The form is released with deleteLater, so it goes only once the event loop runs.
  testing::waitUntil([&] { return d.shown[0].isNull(); });
  EXPECT_TRUE(d.shown[0].isNull()) << "the completed form goes";

  testing::RunningTask<AutomationTaskDialogOutcome> creating(show(std::nullopt));
  ASSERT_EQ(d.shown.size(), 2);
  EXPECT_FALSE(d.shown[1]->editMode());
  // The open form is a child of the service and is destroyed with it, which has to resume the
  // waiting caller.
  d.dialogs.reset();
  ASSERT_TRUE(creating.finished()) << "a form still open when the service goes answers";
  EXPECT_EQ(creating.outcome().result->kind, Kind::dismissed);

  testing::RunningTask<AutomationTaskDialogOutcome> late(show(std::nullopt));
  ASSERT_TRUE(late.finished()) << "after the service went, the port answers dismissed at once";
  EXPECT_EQ(late.outcome().result->kind, Kind::dismissed);
}

}  // namespace
}  // namespace dorvane
