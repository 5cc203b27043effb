/*
 * Pins how selection keys become request conditions, and how toggling changes the selection. The
 * grouping cases are compared as JSON text, so the order of categories and values counts as well
 * as their content. The toggle cases feed each result into the next call.
 */
#include "cards/detail/filter_conditions.h"

#include <gtest/gtest.h>

#include "backend/json_text.h"
#include "cards/detail/result_card_detail_readers.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The conditions as the request body carries them.
std::string conditionsText(const QStringList& selection) {
  // Goes through the real JSON writer, so the expected texts show the request form and not just
  // the structs.
  return detail_readers::conditionsJson(buildFilterConditions(selection)).dump();
}

TEST(FilterConditionsTest, GroupsValuesByCategoryInPickOrder) {
  struct Case {
    QStringList selection;
    std::string conditions;
  };
  const Case cases[] = {
      {{}, R"([])"},
      {{"A__x", "B__y", "A__z"}, R"([{"A":["x","z"]},{"B":["y"]}])"},
      // No separator, or no category before it: nothing.
      {{"__x", "plain", "B__y"}, R"([{"B":["y"]}])"},
      {{"____x"}, R"([])"},
      // The value is everything after the first separator.
      {{"A__x__y"}, R"([{"A":["x__y"]}])"},
      // An empty value is still a value of its category.
      {{"A__"}, R"([{"A":[""]}])"},
      {{"案由__民间借贷纠纷", "审理程序__一审", "案由__买卖合同纠纷"},
       R"([{"案由":["民间借贷纠纷","买卖合同纠纷"]},{"审理程序":["一审"]}])"},
  };
  // A failing case prints its keys, as the loop has no other label.
  for (const Case& c : cases) EXPECT_EQ(conditionsText(c.selection), c.conditions) << c.selection.join(u',').toStdString();
}

// The category is part of the key, so picking "其他" under one category leaves the other's alone.
TEST(FilterConditionsTest, KeysOfTheSameLabelInTwoCategoriesDiffer) {
  EXPECT_EQ(filterSelectionKey(QStringLiteral("法院"), QStringLiteral("其他")), QStringLiteral("法院__其他"));
  EXPECT_NE(filterSelectionKey(QStringLiteral("法院"), QStringLiteral("其他")),
            filterSelectionKey(QStringLiteral("地区"), QStringLiteral("其他")));
}

TEST(FilterConditionsTest, ToggleAppendsOrRemovesKeepingPickOrder) {
  QStringList selection;
  selection = toggledFilterSelection(selection, QStringLiteral("B__y"));
  selection = toggledFilterSelection(selection, QStringLiteral("A__x"));
  selection = toggledFilterSelection(selection, QStringLiteral("C__z"));
  EXPECT_EQ(selection, (QStringList{"B__y", "A__x", "C__z"}));
  selection = toggledFilterSelection(selection, QStringLiteral("A__x"));
  EXPECT_EQ(selection, (QStringList{"B__y", "C__z"}));
  selection = toggledFilterSelection(selection, QStringLiteral("A__x"));
  // A key picked again goes to the end, not back to its old place between B and C.
  EXPECT_EQ(selection, (QStringList{"B__y", "C__z", "A__x"}));
}

}  // namespace
}  // namespace dorvane
