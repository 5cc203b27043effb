#include "common/windowed_rows_model.h"

#include <string>
#include <utility>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "testing/row_signal_log.h"

namespace dorvane {
namespace {

// Items with no data of their own: what the window rule does is all there is to see.
class ItemsModel : public WindowedRowsModel {
 public:
  using WindowedRowsModel::emitItemsChanged;
  using WindowedRowsModel::itemChanged;
  using WindowedRowsModel::replaceItems;
  using WindowedRowsModel::resizeItems;
  using WindowedRowsModel::updateWindow;
  QVariant data(const QModelIndex&, int) const override { return {}; }
};

using testing::RowSignalLog;

// Ten items of 100, the fourth 300 tall: tops 0 100 200 300 600 700 ... 1200, end 1200.
std::vector<qreal> tenItems() {
  std::vector<qreal> heights(10, 100);
  heights[3] = 300;
  return heights;
}

struct WindowCase {
  const char* name;
  qreal top;
  qreal bottom;
  int pinned;
  std::vector<int> rows;
};

class WindowRuleTest : public ::testing::TestWithParam<WindowCase> {};

// An item has a row when it reaches into the window: it ends below the window's top and begins above its bottom.
TEST_P(WindowRuleTest, ItemsThatReachIntoTheWindowHaveRows) {
  const WindowCase& c = GetParam();
  ItemsModel model;
  model.replaceItems(tenItems());
  model.setPinnedItem(c.pinned);
  model.setWindowTop(c.top);
  model.setWindowBottom(c.bottom);
  EXPECT_EQ(model.rowItems(), c.rows);
  EXPECT_EQ(model.rowCount(), static_cast<int>(c.rows.size()));
  for (size_t row = 0; row < c.rows.size(); ++row) {
    EXPECT_EQ(model.itemOfRow(static_cast<int>(row)), c.rows[row]);
    EXPECT_EQ(model.rowOfItem(c.rows[row]), static_cast<int>(row));
  }
  EXPECT_EQ(model.contentHeight(), 1200);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowRuleTest,
    ::testing::Values(WindowCase{"None", 0, 0, -1, {}},
                      WindowCase{"Unbounded", -WindowedRowsModel::kUnbounded, WindowedRowsModel::kUnbounded, -1,
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                      WindowCase{"FirstScreen", 0, 250, -1, {0, 1, 2}},
                      WindowCase{"EdgesTouchingDoNotReach", 100, 300, -1, {1, 2}},
                      WindowCase{"InsideATallItem", 400, 500, -1, {3}},
                      WindowCase{"AboveEverything", -500, -10, -1, {}},
                      WindowCase{"BelowEverything", 1200, 1500, -1, {}},
                      WindowCase{"LastItem", 1150, 5000, -1, {9}},
                      WindowCase{"PinnedBelow", 0, 150, 8, {0, 1, 8}},
                      WindowCase{"PinnedAbove", 700, 800, 0, {0, 5}},
                      WindowCase{"PinnedInside", 0, 150, 1, {0, 1}},
                      WindowCase{"PinnedPastTheEnd", 0, 150, 10, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Moving the window removes the rows it left and inserts those it reached, keeping the others.
TEST(WindowedRowsModelTest, MovingTheWindowKeepsTheRowsStillInIt) {
  ItemsModel model;
  model.replaceItems(tenItems());
  model.setWindowBottom(250);
  RowSignalLog rows(model);

  model.setWindowTop(150);
  model.setWindowBottom(650);  // items 1-4
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"remove 0-0", "insert 2-3"}));
  model.setWindowTop(1000);
  model.setWindowBottom(1050);  // item 8; nothing kept
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"remove 0-3", "insert 0-0"}));
  model.setPinnedItem(2);
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"insert 0-0"}));
  model.setWindowBottom(650);  // below the top: only the pinned item
  model.setWindowTop(150);     // items 1-4, the pinned one among them
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"remove 1-1", "insert 0-0", "insert 2-3"}));
  EXPECT_EQ(model.rowItems(), (std::vector<int>{1, 2, 3, 4}));
}

// A measured height moves the items below it: the rows below learn it (layoutRevision), rows above do not need
// to; the window follows the new tops.
TEST(WindowedRowsModelTest, AHeightChangeMovesOnlyWhatIsBelowIt) {
  ItemsModel model;
  model.replaceItems(tenItems());
  model.setWindowTop(0);
  model.setWindowBottom(650);  // items 0-4
  QSignalSpy revisions(&model, &WindowedRowsModel::layoutRevisionChanged);
  QSignalSpy heights(&model, &WindowedRowsModel::contentHeightChanged);
  RowSignalLog rows(model);

  model.setItemHeight(4, 150);  // the last row: no row below it moves
  EXPECT_EQ(revisions.size(), 0);
  EXPECT_EQ(heights.size(), 1);
  EXPECT_EQ(model.contentHeight(), 1250);
  EXPECT_TRUE(rows.take().empty());

  model.setItemHeight(1, 400);  // rows 2-4 move down; 4 now begins at 900, past the window
  EXPECT_EQ(revisions.size(), 1);
  EXPECT_EQ(model.topOf(2), 500);
  EXPECT_EQ(model.topOf(10), 1550) << "the end";
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"remove 4-4"}));
  EXPECT_TRUE(model.measured(1));
  EXPECT_FALSE(model.measured(2));

  model.setItemHeight(1, 400);
  model.setItemHeight(1, 0);  // not laid out yet
  model.setItemHeight(10, 50);
  model.setItemHeight(-1, 50);
  EXPECT_EQ(revisions.size(), 1) << "nothing changed";
  EXPECT_EQ(heights.size(), 2);
}

// Streaming: items added or grown below the window change the list's height only; a changed item with a row is
// one dataChanged and keeps its measured height (its delegate tells the new one); a changed item without a row
// drops its measurement for the new estimate.
TEST(WindowedRowsModelTest, GrowthBelowTheWindowChangesOnlyTheHeight) {
  ItemsModel model;
  model.replaceItems(tenItems());
  model.setWindowBottom(250);  // items 0-2
  model.setItemHeight(1, 120);
  model.setItemHeight(9, 80);  // measured, then scrolled away
  QSignalSpy revisions(&model, &WindowedRowsModel::layoutRevisionChanged);
  QSignalSpy heights(&model, &WindowedRowsModel::contentHeightChanged);
  RowSignalLog rows(model);

  model.resizeItems(12, {100, 100});
  EXPECT_TRUE(rows.take().empty());
  EXPECT_EQ(revisions.size(), 0);
  EXPECT_EQ(heights.size(), 1);
  EXPECT_EQ(model.contentHeight(), 1400);

  model.itemChanged(11, 500);
  model.emitItemsChanged({11});
  model.updateWindow();
  EXPECT_TRUE(rows.take().empty());
  EXPECT_EQ(revisions.size(), 0);
  EXPECT_EQ(model.heightOf(11), 500);

  model.itemChanged(1, 60);  // has a row and was measured: kept
  model.itemChanged(9, 100);  // no row: the estimate replaces the measurement
  model.emitItemsChanged({1, 9});
  model.updateWindow();
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"change 1-1"}));
  EXPECT_EQ(model.heightOf(1), 120);
  EXPECT_EQ(model.heightOf(9), 100);
  EXPECT_FALSE(model.measured(9));

  model.resizeItems(2);  // cut below the window's rows
  EXPECT_EQ(rows.take(), (std::vector<std::string>{"remove 2-2"}));
  EXPECT_EQ(model.contentHeight(), 220);
}

// Delegates report their heights while their rows are being inserted: the rows are placed once, after the insert,
// not once a report.
TEST(WindowedRowsModelTest, HeightsToldWhileRowsComeInMoveTheRowsOnce) {
  ItemsModel model;
  int reports = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [&](const QModelIndex&, int first, int last) {
    for (int row = first; row <= last; ++row) {
      model.setItemHeight(model.itemOfRow(row), 50);
      ++reports;
    }
  });
  QSignalSpy revisions(&model, &WindowedRowsModel::layoutRevisionChanged);
  model.setWindowTop(-WindowedRowsModel::kUnbounded);
  model.setWindowBottom(WindowedRowsModel::kUnbounded);
  model.replaceItems(std::vector<qreal>(1000, 100));
  EXPECT_EQ(reports, 1000);
  EXPECT_EQ(revisions.size(), 1);
  EXPECT_EQ(model.contentHeight(), 50000);
}

}  // namespace
}  // namespace dorvane
