// The filter section's rules, and the section on screen: collapsed with its badge, expanded with picked chips,
// categories without options, none at all, and the taps it reports.
#include "cards/detail/filter_section_rules.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// Four categories that cover the edge cases: an option with count 0, a category without options,
// and the label "其他" in two categories.
FilterCategories sampleFacets() {
  return {{u"案由"_s, {{u"民间借贷纠纷"_s, 9}, {u"买卖合同纠纷"_s, 8}, {u"劳动争议"_s, 8}, {u"其他"_s, 0}}},
          {u"审理程序"_s, {{u"一审"_s, 13}, {u"二审"_s, 12}}},
          {u"空类别"_s, {}},
          {u"法院"_s, {{u"其他"_s, 2}, {u"北京市朝阳区人民法院"_s, 5}}}};
}

// Runs the sample through both conversions, so the backend form and the QML form are checked
// together. Of the four categories three stay, in their old order.
TEST(FilterSectionRulesTest, VisibleCategoriesSkipEmptyOnesAndKeyEveryOption) {
  const QVariantList shown = visibleFilterCategories(filterCategoriesToVariant(sampleFacets()));
  ASSERT_EQ(shown.size(), 3);
  QStringList names;
  for (const QVariant& category : shown) names << category.toMap().value(u"name"_s).toString();
  EXPECT_EQ(names, (QStringList{u"案由"_s, u"审理程序"_s, u"法院"_s}));
  // Index 3 is "其他" with count 0: an option without results keeps its place and its key.
  const QVariantMap other = shown[0].toMap().value(u"options"_s).toList()[3].toMap();
  EXPECT_EQ(other.value(u"key"_s).toString(), u"案由__其他"_s);
  EXPECT_EQ(other.value(u"count"_s).toLongLong(), 0);
  // The same label in another category is another key.
  EXPECT_EQ(shown[2].toMap().value(u"options"_s).toList()[0].toMap().value(u"key"_s).toString(), u"法院__其他"_s);
  // Keys are built even when the caller gave none.
  const QVariantList bare{QVariantMap{{u"name"_s, u"A"_s}, {u"options"_s, QVariantList{QVariantMap{{u"label"_s, u"x"_s}}}}}};
  // This map has neither a key nor a count, as hand-written QML data might.
  EXPECT_EQ(visibleFilterCategories(bare)[0].toMap().value(u"options"_s).toList()[0].toMap().value(u"key"_s), u"A__x"_s);
  EXPECT_TRUE(visibleFilterCategories({}).isEmpty());
}

// Zero and negative counts give no text. The badge counts distinct keys, so a repeated one adds
// nothing.
TEST(FilterSectionRulesTest, CountTextsAndBadge) {
  struct Case {
    qint64 count;
    QString text;
  };
  for (const Case& c : {Case{0, u""_s}, Case{-1, u""_s}, Case{1, u" (1)"_s}, Case{1234, u" (1234)"_s}}) {
    EXPECT_EQ(filterChipCountText(c.count), c.text) << c.count;
  }
  EXPECT_EQ(filterBadgeCount({}), 0);
  EXPECT_EQ(filterBadgeCount({u"A__x"_s, u"B__y"_s, u"C__z"_s}), 3);
  EXPECT_EQ(filterBadgeCount({u"A__x"_s, u"A__x"_s}), 1);
}

// The page stores the reported keys in order but doesn't write them back to the section, so a test
// can tell reporting a tap from changing the selection.
constexpr char kSectionPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "white"
    property var toggledKeys: []
    ResultCardFilterSection {
        objectName: "section"
        x: 16; y: 16
        width: 360
        onToggled: (key) => parent.toggledKeys = parent.toggledKeys.concat([key])
    }
}
)";

// Loads the section page and puts it in a given state. The tests must check `screen->isReady()`
// first, because a failed load leaves the section unset.
struct ShownSection {
  std::unique_ptr<RenderedScreen> screen;

  ShownSection(const FilterCategories& facets, const QStringList& picked, bool expanded) {
    // The width of 392 is the section's 360 plus 16 on both sides.
    screen = RenderedScreen::loadQml(kSectionPage, {.size = {392, 320}});
    if (!screen->isReady()) return;
    QObject* section = screen->find(u"section"_s);
    section->setProperty("categories", filterCategoriesToVariant(facets));
    section->setProperty("selectedKeys", picked);
    section->setProperty("expanded", expanded);
    // The properties are set after loading, so a frame has to pass before the items are looked at.
    screen->waitForFrame();
  }
  QQuickItem* section() const { return screen->item(u"section"_s); }
  // False for a missing item as well as a hidden one, so a check for false holds whether the
  // section hides the item or doesn't create it.
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    return item && item->isVisible();
  }
};

// The badge must show while the section is collapsed, since the picked chips themselves are out of
// sight then.
TEST(FilterSectionRenderTest, CollapsedShowsTheBadgeOfThreePickedKeys) {
  ShownSection s(sampleFacets(), {u"案由__劳动争议"_s, u"审理程序__一审"_s, u"法院__其他"_s}, false);
  ASSERT_TRUE(s.screen->isReady());
  EXPECT_EQ(s.screen->text(u"resultCardFilterCaption"_s), u"筛选"_s);
  EXPECT_TRUE(s.visible(u"resultCardFilterBadge"_s));
  EXPECT_EQ(s.screen->text(u"resultCardFilterBadgeText"_s), u"3"_s);
  EXPECT_FALSE(s.visible(u"resultCardFilterArea"_s));
  EXPECT_EQ(s.screen->property(u"resultCardFilterArrow"_s, "rotation").toDouble(), 0);
  s.screen->save(u"cards"_s, u"filter_section_collapsed"_s);

  // A tap on the header opens it.
  s.screen->click(u"resultCardFilterToggle"_s);
  // Lets the section lay out its opened area before visibility and the arrow's rotation are read.
  s.screen->waitForFrame();
  EXPECT_TRUE(s.visible(u"resultCardFilterArea"_s));
  EXPECT_EQ(s.screen->property(u"resultCardFilterArrow"_s, "rotation").toDouble(), 180);
}

TEST(FilterSectionRenderTest, ExpandedShowsChipsWithCountsAndTheirSelection) {
  ShownSection s(sampleFacets(), {u"案由__其他"_s, u"审理程序__二审"_s}, true);
  ASSERT_TRUE(s.screen->isReady());
  const QList<QObject*> chips = s.screen->findAll(u"resultCardFilterChip"_s);
  // 4 + 2 + 2 options from the three categories shown; the empty one adds none.
  ASSERT_EQ(chips.size(), 8);
  QStringList selected;
  for (QObject* chip : chips) {
    if (chip->property("selected").toBool()) selected << chip->property("key").toString();
  }
  // "其他" is picked in "案由" only, not in "法院".
  EXPECT_EQ(selected, (QStringList{u"案由__其他"_s, u"审理程序__二审"_s}));
  // Chip 3 is "其他" with count 0, so it shows no number, while chip 0 shows its 9.
  EXPECT_EQ(chips[3]->property("countText").toString(), u""_s);
  EXPECT_EQ(chips[0]->property("countText").toString(), u" (9)"_s);
  EXPECT_EQ(s.screen->findAll(u"resultCardFilterCategory"_s).size(), 3);
  EXPECT_EQ(s.screen->text(u"resultCardFilterBadgeText"_s), u"2"_s);
  s.screen->save(u"cards"_s, u"filter_section_expanded"_s);

  // A chip reports its key; the section itself changes nothing.
  QMetaObject::invokeMethod(s.section(), "toggled", Q_ARG(QString, u"法院__其他"_s));
  // Chips are numbered across categories: 0 to 3 belong to "案由", 4 and 5 to "审理程序", so 6 is the
  // first of "法院".
  auto* chip = qobject_cast<QQuickItem*>(chips[6]);
  ASSERT_NE(chip, nullptr);
  // The chips share one object name, so this one gets its own name to be clicked by.
  chip->setObjectName(u"tappedChip"_s);
  s.screen->click(u"tappedChip"_s);
  // One entry comes from the direct signal and one from the click. The selection below is
  // unchanged, because applying a tap is up to the owner.
  EXPECT_EQ(s.screen->root()->property("toggledKeys").toStringList(), (QStringList{u"法院__其他"_s, u"法院__其他"_s}));
  EXPECT_EQ(s.section()->property("selectedKeys").toStringList(), (QStringList{u"案由__其他"_s, u"审理程序__二审"_s}));
}

// New pages bring new facets while the user may have the section open, so replacing the data must
// not fold it up.
TEST(FilterSectionRenderTest, TheExpandedFlagSurvivesNewCategoriesAndSelections) {
  ShownSection s(sampleFacets(), {}, false);
  ASSERT_TRUE(s.screen->isReady());
  EXPECT_FALSE(s.visible(u"resultCardFilterBadge"_s));
  // The click opens the section through its own toggle, not through the property, so the flag
  // under test is the one the user changed.
  s.screen->click(u"resultCardFilterToggle"_s);
  s.section()->setProperty("categories", filterCategoriesToVariant({{u"案由"_s, {{u"劳动争议"_s, 3}}}}));
  s.section()->setProperty("selectedKeys", QStringList{u"案由__劳动争议"_s});
  s.screen->waitForFrame();
  EXPECT_TRUE(s.section()->property("expanded").toBool());
  // A single chip shows that the new facets did replace the eight old ones.
  EXPECT_EQ(s.screen->findAll(u"resultCardFilterChip"_s).size(), 1);
}

// Two kinds of empty differ: categories that have no options still give the header, while an empty
// list hides the section.
TEST(FilterSectionRenderTest, EmptyCategoriesGiveTheHeaderAndNoCategoriesNothing) {
  ShownSection empty({{u"案由"_s, {}}, {u"审理程序"_s, {}}}, {}, true);
  ASSERT_TRUE(empty.screen->isReady());
  EXPECT_TRUE(empty.section()->isVisible());
  // 36 is the header alone: although expanded, the area adds no height when there are no chips.
  EXPECT_EQ(empty.section()->height(), 36);
  EXPECT_TRUE(empty.screen->findAll(u"resultCardFilterChip"_s).isEmpty());
  empty.screen->save(u"cards"_s, u"filter_section_empty_categories"_s);

  // Expanded and with a picked key, the section still has to vanish and take no height, so it
  // leaves no gap above the list.
  ShownSection none({}, {u"案由__劳动争议"_s}, true);
  ASSERT_TRUE(none.screen->isReady());
  EXPECT_FALSE(none.section()->isVisible());
  EXPECT_EQ(none.section()->height(), 0);
}

}  // namespace
}  // namespace dorvane
