#include "timeline/tool_call_group_model.h"

#include <string>
#include <utility>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "conversation/chat_entries_model.h"
#include "chat/core/chat_session_controller.h"
#include "testing/chat_controller_harness.h"
#include "testing/qt_printers.h"
#include "testing/row_signal_log.h"
#include "timeline/chat_timeline_model.h"
#include "timeline/timeline_round_model.h"
#include "timeline/timeline_test_entries.h"

namespace dorvane {
namespace {

using testing::ChatControllerHarness;
using testing::ChatEventScript;

constexpr qreal kShutHeight = ToolCallGroupModel::kEstimatedCallHeight;

ToolCallItem globCall(int n, ToolCallStatus status = ToolCallStatus::completed) {
  ToolCallItem item;
  item.id = QStringLiteral("item-%1").arg(n);
  item.callId = QStringLiteral("call-%1").arg(n);
  item.toolName = QStringLiteral("Glob");
  item.status = status;
  return item;
}

std::shared_ptr<const ToolCallGroupEntry> globGroup(int count, const QString& id = QStringLiteral("g1")) {
  ToolCallList calls;
  for (int i = 0; i < count; ++i) calls.append(globCall(i));
  return std::make_shared<const ToolCallGroupEntry>(timeline_testing::fields(id), QStringLiteral("Glob"), calls, false);
}

using testing::RowSignalLog;

std::vector<std::string> rowCallIds(const ToolCallGroupModel& model) {
  std::vector<std::string> ids;
  for (int row = 0; row < model.rowCount(); ++row) {
    ids.push_back(model.data(model.index(row), ToolCallGroupModel::CallIdRole).toString().toStdString());
  }
  return ids;
}

// A thousand calls give rows only for the calls the window reaches; moving the window moves rows at its edges.
TEST(ToolCallGroupModelTest, OnlyTheCallsTheWindowReachesHaveRows) {
  ToolCallGroupModel model;
  model.setWindowBottom(340);
  model.setGroupEntry(globGroup(1000));
  EXPECT_EQ(model.callCount(), 1000);
  EXPECT_EQ(model.contentHeight(), 1000 * kShutHeight);
  EXPECT_EQ(model.rowCount(), 10);
  EXPECT_EQ(model.data(model.index(9), ToolCallGroupModel::CallIndexRole), 9);

  RowSignalLog rows(model);
  struct Step {
    qreal top, bottom;
    int first, end;
    std::vector<std::string> signals_;
  };
  const Step steps[] = {
      {34 * 2 + 1, 340, 2, 10, {"remove 0-1"}},            // the top passes two calls
      {34 * 2 + 1, 34 * 12, 2, 12, {"insert 8-9"}},        // the bottom reaches two more
      {34 * 500, 34 * 510, 500, 510, {"remove 0-9", "insert 0-9"}},  // a jump: nothing in common
      {34 * 499 - 1, 34 * 509, 498, 509, {"insert 0-1", "remove 11-11"}},
      {34 * 505, 34 * 505, 505, 505, {"remove 0-6", "remove 0-3"}},  // an empty window
  };
  for (const Step& step : steps) {
    model.setWindowTop(step.top);
    model.setWindowBottom(step.bottom);
    EXPECT_EQ(model.firstCall(), step.first) << step.top;
    EXPECT_EQ(model.endCall(), step.end) << step.top;
    EXPECT_EQ(rows.take(), step.signals_) << step.top;
  }
  model.setWindowTop(34 * 999);
  model.setWindowBottom(1e9);
  EXPECT_EQ(rowCallIds(model), std::vector<std::string>{"call-999"});
  EXPECT_EQ(model.topOf(999), 999 * kShutHeight);
  EXPECT_EQ(model.topOf(1000), 1000 * kShutHeight) << "the end";
}

// A drawn item's height moves the calls below it and the group's height, and the window follows.
TEST(ToolCallGroupModelTest, MeasuredHeightsPlaceTheCallsBelow) {
  ToolCallGroupModel model;
  model.setWindowBottom(340);
  model.setGroupEntry(globGroup(100));
  QSignalSpy revisions(&model, &ToolCallGroupModel::layoutRevisionChanged);
  QSignalSpy heights(&model, &ToolCallGroupModel::contentHeightChanged);
  RowSignalLog rows(model);

  model.setItemHeight(2, 200);  // an expanded call
  EXPECT_EQ(revisions.size(), 1);
  EXPECT_EQ(heights.size(), 1);
  EXPECT_EQ(model.topOf(2), 2 * kShutHeight);
  EXPECT_EQ(model.topOf(3), 2 * kShutHeight + 200);
  EXPECT_EQ(model.contentHeight(), 99 * kShutHeight + 200);
  EXPECT_EQ(model.endCall(), 6) << "calls 0-5 begin above 340 now";
  EXPECT_EQ(rows.take(), std::vector<std::string>{"remove 6-9"});

  model.setItemHeight(2, 200);
  model.setItemHeight(2, 0);     // not laid out yet
  model.setItemHeight(100, 50);  // no such call
  model.setItemHeight(-1, 50);
  EXPECT_EQ(revisions.size(), 1) << "nothing changed";
  EXPECT_TRUE(rows.take().empty());
}

// A new version of the same group: a changed call with a row is one row changed, one outside the window or a
// call added below it changes no row; another group (or calls that are not the ones before) starts again.
TEST(ToolCallGroupModelTest, ANewVersionChangesOnlyTheRowsOfChangedCalls) {
  ToolCallGroupModel model;
  model.setWindowBottom(340);
  auto group = globGroup(100);
  model.setGroupEntry(group);
  model.setItemHeight(50, 120);  // measured once, kept while the group grows
  RowSignalLog rows(model);
  QSignalSpy counts(&model, &ToolCallGroupModel::callCountChanged);

  const auto changed = [&group](int index, ToolCallStatus status) {
    ToolCallList calls = group->calls;
    calls.replace(index, globCall(index, status));
    return group->copyWith(calls, std::nullopt);
  };
  group = changed(3, ToolCallStatus::error);
  model.setGroupEntry(group);
  EXPECT_EQ(rows.take(), std::vector<std::string>{"change 3-3"});
  EXPECT_EQ(model.data(model.index(3), ToolCallGroupModel::CallRole).toMap().value("status"), QStringLiteral("error"));

  group = changed(60, ToolCallStatus::error);
  model.setGroupEntry(group);
  EXPECT_TRUE(rows.take().empty()) << "no row for call 60";

  ToolCallList more = group->calls;
  more.append(globCall(100, ToolCallStatus::streaming));
  group = group->copyWith(more, true);
  model.setGroupEntry(group);
  EXPECT_TRUE(rows.take().empty()) << "added below the window";
  EXPECT_EQ(counts.size(), 1);
  EXPECT_EQ(model.contentHeight(), 100 * kShutHeight + 120);

  model.setGroupEntry(globGroup(5, QStringLiteral("g2")));
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"remove 0-9", "insert 0-4"}));
  EXPECT_EQ(model.contentHeight(), 5 * kShutHeight) << "heights start again";

  model.setGroupEntry(nullptr);
  EXPECT_EQ(rows.take(), std::vector<std::string>{"remove 0-4"});
  EXPECT_EQ(model.callCount(), 0);
  EXPECT_EQ(model.contentHeight(), 0);
}

// The fault this guards against: every tool event of a turn rebuilt every call's view. Through the controller, the
// entries model, the timeline's round model and the group model as the view binds them, each event of a turn of
// 200 calls changes one row of each model (and the group's row only when the call has one), and no event copies
// the records of the calls it does not change.
TEST(ToolCallGroupModelTest, EachToolEventOfATurnChangesOneRow) {
  ChatControllerHarness h;
  auto controller = h.make(QStringLiteral("s-1"));
  ChatEntriesModel entries;
  QObject::connect(controller.get(), &ChatSessionController::stateChanged, &entries,
                   [&entries](const ChatSessionStatePtr&, const ChatSessionStatePtr& state) { entries.setEntries(state->entries); });
  ChatTimelineModel timeline;
  timeline.setSource(&entries);
  ToolCallGroupModel group;
  group.setWindowBottom(340);
  TimelineRoundModel* round = nullptr;
  const auto bindGroup = [&] {
    for (int row = 0; round && row < round->rowCount(); ++row) {
      if (round->data(round->index(row), ChatEntriesModel::KindRole) == QStringLiteral("toolCallGroup")) {
        group.setGroup(round->data(round->index(row), ChatEntriesModel::EntryRole));
      }
    }
  };

  const ChatEventScript events(QStringLiteral("s-1"), QStringLiteral("c1"));
  h.engine.deliverStreamEvent(events.messageStart());
  const auto glob = [&events](int i) {
    return events.toolCall({QStringLiteral("call-%1").arg(i), QStringLiteral("Glob"),
                            QVariantMap{{QStringLiteral("pattern"), QStringLiteral("x%1-*.none").arg(i)}},
                            QStringLiteral("running")});
  };
  h.engine.deliverStreamEvent(glob(0));
  ASSERT_EQ(timeline.rowCount(), 1);
  round = timeline.roundModelAt(0);
  QObject::connect(round, &QAbstractItemModel::dataChanged, &group, bindGroup);
  bindGroup();
  ASSERT_EQ(group.callCount(), 1);

  RowSignalLog entryRows(entries), roundRows(*round), groupRows(group);
  const auto currentGroup = [&] { return controller->state()->entries.last()->as<ToolCallGroupEntry>(); };
  // Delivers one event; checks the rows each model moved and that only call `changed` has a new record.
  const auto deliver = [&](const QVariantMap& event, int changed, std::vector<std::string> groupSignals) {
    const ToolCallList before = currentGroup()->calls;
    h.engine.deliverStreamEvent(event);
    const ToolCallList& after = currentGroup()->calls;
    const std::string what = event.value("payload").toMap().value("type").toString().toStdString() + " " +
                             std::to_string(changed);
    EXPECT_EQ(entryRows.take(), std::vector<std::string>{"change 0-0"}) << what;
    EXPECT_EQ(roundRows.take(), std::vector<std::string>{"change 0-0"}) << what;
    EXPECT_EQ(groupRows.take(), groupSignals) << what;
    for (int i = 0; i < before.size(); ++i) {
      if (i != changed && after.shared(i) != before.shared(i)) {
        ADD_FAILURE() << what << ": call " << i << " was copied";
        break;
      }
    }
  };
  for (int i = 1; i < 200; ++i) {
    deliver(glob(i), i, i < 10 ? std::vector<std::string>{"insert " + std::to_string(i) + "-" + std::to_string(i)}
                               : std::vector<std::string>{});
  }
  for (int i = 0; i < 200; ++i) {
    deliver(events.toolResult(QStringLiteral("call-%1").arg(i), QStringLiteral("No files found")), i,
            i < 10 ? std::vector<std::string>{"change " + std::to_string(i) + "-" + std::to_string(i)}
                   : std::vector<std::string>{});
  }
  EXPECT_EQ(group.callCount(), 200);
  EXPECT_EQ(group.rowCount(), 10);
  EXPECT_EQ(group.contentHeight(), 200 * kShutHeight);
  EXPECT_FALSE(currentGroup()->calls.anyRunning());
}

}  // namespace
}  // namespace dorvane
