/*
 * Checks the row model by its signals as well as its contents: each case fills a fresh model with
 * a, b, c, applies a second list and compares the recorded row signals in order. A second test
 * reads values back by role name, row and key, including a missing key and a row past the end.
 */
#include "automation/canvas/workflow_canvas_rows_model.h"

#include <gtest/gtest.h>

#include "testing/row_signal_log.h"

namespace dorvane::canvas_rows_model_tests {

using namespace Qt::StringLiterals;

QList<QVariantList> keyedRows(std::initializer_list<std::pair<const char*, int>> rows) {
  QList<QVariantList> list;
  for (const auto& [key, value] : rows) list.append(QVariantList{QString::fromLatin1(key), value});
  return list;
}

TEST(WorkflowCanvasRowsModelTest, AppliesANewListAsRowChangesKeyedById) {
  struct Case {
    const char* what;
    QList<QVariantList> after;
    std::vector<std::string> rowSignals;
  };
  // In the mixed case b is removed at 1, z is inserted at 1, and c, still at 2, changes from 3 to
  // 4. Emptying removes from the last row up, hence 2, 1, 0.
  const Case cases[] = {
      {"same values", keyedRows({{"a", 1}, {"b", 2}, {"c", 3}}), {}},
      {"one value", keyedRows({{"a", 1}, {"b", 9}, {"c", 3}}), {"change 1-1"}},
      {"removal", keyedRows({{"a", 1}, {"c", 3}}), {"remove 1-1"}},
      {"insertions", keyedRows({{"x", 0}, {"a", 1}, {"b", 2}, {"y", 5}, {"c", 3}}), {"insert 0-0", "insert 3-3"}},
      {"removal and insertion", keyedRows({{"a", 1}, {"z", 7}, {"c", 4}}),
       {"remove 1-1", "insert 1-1", "change 2-2"}},
      {"reorder", keyedRows({{"c", 3}, {"a", 1}, {"b", 2}}), {"reset"}},
      {"empty", {}, {"remove 2-2", "remove 1-1", "remove 0-0"}},
  };
  for (const Case& c : cases) {
    WorkflowCanvasRowsModel model({"key", "value"});
    model.setRows(keyedRows({{"a", 1}, {"b", 2}, {"c", 3}}));
    // Attached after the first fill, so the log holds only the signals of the second setRows().
    testing::RowSignalLog log(model);
    model.setRows(c.after);
    EXPECT_EQ(log.take(), c.rowSignals) << c.what;
    EXPECT_EQ(model.rows(), c.after) << c.what;
  }
}

TEST(WorkflowCanvasRowsModelTest, ServesRolesByName) {
  WorkflowCanvasRowsModel model({"key", "value"});
  model.setRows(keyedRows({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(model.data(model.index(1), model.roleNames().key("value")).toInt(), 2);
  EXPECT_EQ(model.get(0).value(u"key"_s).toString(), u"a"_s);
  EXPECT_EQ(model.indexOfKey(u"b"_s), 1);
  EXPECT_EQ(model.indexOfKey(u"zz"_s), -1);
  EXPECT_TRUE(model.get(5).isEmpty());
}

}  // namespace dorvane::canvas_rows_model_tests
