/*
 * Drives RightSidebarState through its setters and invokables, and reads the outcome back through
 * getters, the variants made for QML, or the count of a QSignalSpy. Cards are compared as id
 * lists, so their order counts as much as their content. The signal counts matter because the
 * state promises silence when nothing changed. The catalog and session switch tests first move
 * fields away from their defaults, so that one left uncleared would show.
 */
#include "cards/right_sidebar_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Every call makes a new record, so two cards with one id are still different pointers; the
// replacement test tells an old record from its newer one that way.
ResultCardDataPtr sidebarCard(const QString& id, const QString& type = QStringLiteral("case_search"),
                       const QString& title = QString()) {
  auto made = std::make_shared<ResultCardData>();
  made->id = id;
  made->cardType = type;
  made->title = title;
  return made;
}

// Keeps list order; the entries must not be null, since each is dereferenced.
QStringList ids(const QList<ResultCardDataPtr>& cards) {
  QStringList result;
  for (const ResultCardDataPtr& c : cards) result << c->id;
  return result;
}

TEST(OpenedResultCardsTest, OpeningTwiceKeepsOneChipAndANewerRecordReplacesItInPlace) {
  RightSidebarState state;
  QSignalSpy published(&state, &RightSidebarState::openedCardsChanged);
  EXPECT_EQ(state.openCard(sidebarCard("a")), 0);
  EXPECT_EQ(state.openCard(sidebarCard("b")), 1);
  EXPECT_EQ(state.openCard(sidebarCard("c")), 2);
  // Same id as the card at index 1 but another record: openCard() must answer 1 and leave the
  // order alone.
  const ResultCardDataPtr newer = sidebarCard("b", "case_search", "newer");
  EXPECT_EQ(state.openCard(newer), 1);
  EXPECT_EQ(ids(state.openedCards()), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(state.openedCards()[1], newer);
  // Three new chips and one replacement: swapping a record in place publishes too.
  EXPECT_EQ(published.count(), 4);
}

// Each row starts from a fresh state. Closing b (index 1) of a, b, c leaves a, c, and index 1 now
// holds c; closing c (index 2) leaves nothing at index 2, so the new last, b, is selected.
TEST(OpenedResultCardsTest, ClosingSelectsTheChipThatTakesThePlace) {
  struct Case {
    const char* name;
    QStringList open;
    QString close;
    QStringList left;
    QString next;  // empty: none
  };
  const Case cases[] = {
      {"middle of three", {"a", "b", "c"}, "b", {"a", "c"}, "c"},
      {"last of three", {"a", "b", "c"}, "c", {"a", "b"}, "b"},
      {"first of three", {"a", "b", "c"}, "a", {"b", "c"}, "b"},
      {"the only chip", {"a"}, "a", {}, ""},
      {"not open", {"a", "b"}, "x", {"a", "b"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RightSidebarState state;
    for (const QString& id : c.open) state.openCard(sidebarCard(id));
    // There is a selection to begin with, so the empty id expected for the only chip and for an id
    // that is not open comes from the close, not from the initial state.
    state.setSelectedCard(state.openedCards().constFirst());
    QSignalSpy published(&state, &RightSidebarState::openedCardsChanged);
    state.closeOpenedCard(c.close);
    EXPECT_EQ(ids(state.openedCards()), c.left);
    EXPECT_EQ(state.selectedCardId(), c.next);
    EXPECT_EQ(published.count(), c.left == c.open ? 0 : 1);
  }
}

TEST(RightSidebarStateTest, StartsHiddenOnTheResultTabAt450) {
  RightSidebarState state;
  EXPECT_FALSE(state.visible());
  EXPECT_EQ(state.tab(), RightSidebarTab::skillResult);
  EXPECT_EQ(state.width(), 450);
  EXPECT_EQ(state.activePreviewFileIndexValue(), -1);
  EXPECT_EQ(state.previewOrigin(), FilePreviewOrigin::workspace);
  // With no card selected the variant is invalid, which QML sees as undefined.
  EXPECT_FALSE(state.selectedCardVariant().isValid());
}

TEST(RightSidebarStateTest, OpenedFilesKeepTheFirstNameAndOnePathOnce) {
  RightSidebarState state;
  QSignalSpy published(&state, &RightSidebarState::openedFilesChanged);
  state.openFile("/w/a.txt", "a.txt");
  state.openFile("/w/b.txt", "b.txt");
  state.openFile("/w/a.txt", "renamed");
  ASSERT_EQ(state.openedFiles().size(), 2);
  EXPECT_EQ(state.openedFiles()[0], (OpenedFilePreview{"/w/a.txt", "a.txt"}));
  state.closeFile("/w/zzz");
  // The first two opens gave one signal each; the repeated path and the unknown path add none.
  EXPECT_EQ(published.count(), 2) << "an unchanged list notifies nobody";
  state.closeFile("/w/a.txt");
  EXPECT_EQ(state.openedFiles(), (QList<OpenedFilePreview>{{"/w/b.txt", "b.txt"}}));
  EXPECT_EQ(state.openedFilesVariant().value(0).toMap().value("name"), QVariant(QStringLiteral("b.txt")));
}

TEST(RightSidebarStateTest, AnActiveIndexOutsideTheFilesIsNone) {
  RightSidebarState state;
  state.openFile("/w/a.txt", "a.txt");
  // One file is open, so 0 is the only index that points at something; 1 is just past the end.
  for (int index : {-3, 1, 5}) {
    state.setActivePreviewFileIndex(index);
    EXPECT_EQ(state.activePreviewFile(), std::nullopt) << index;
  }
  state.setActivePreviewFileIndexValue(0);
  ASSERT_TRUE(state.activePreviewFile());
  EXPECT_EQ(state.activePreviewFile()->name, QStringLiteral("a.txt"));
  // -1 is the int form of no preview and must come back as an empty optional, not as a stored -1.
  state.setActivePreviewFileIndexValue(-1);
  EXPECT_EQ(state.activePreviewFileIndex(), std::nullopt);
}

TEST(RightSidebarStateTest, TheCatalogKeepsTheChipsAndClearsSelectionFilesAndPreview) {
  RightSidebarState state;
  for (const char* id : {"a", "b", "c"}) state.openCard(sidebarCard(id));
  state.setSelectedCard(state.openedCards()[1]);
  state.setTab(RightSidebarTab::workspace);
  state.openFile("/w/a.txt", "a.txt");
  state.setActivePreviewFileIndex(0);
  state.setPreviewOrigin(FilePreviewOrigin::outputCatalog);

  state.openOutputResultsCatalog();
  EXPECT_EQ(ids(state.openedCards()), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(state.selectedCard(), nullptr);
  EXPECT_TRUE(state.openedFiles().isEmpty());
  EXPECT_EQ(state.activePreviewFileIndex(), std::nullopt);
  EXPECT_EQ(state.tab(), RightSidebarTab::skillResult);
  EXPECT_TRUE(state.visible());
  EXPECT_EQ(state.previewOrigin(), FilePreviewOrigin::outputCatalog) << "the origin is the next preview's business";
}

TEST(RightSidebarStateTest, TheSessionSwitchResetClearsEverythingButTheWidth) {
  RightSidebarState state;
  state.setSessionCards({sidebarCard("a"), sidebarCard("b")});
  // b is only a session card until this call opens, selects and shows it. The call also sets the
  // result tab, so the workspace tab has to be chosen after it.
  state.openCardInSidebar(QStringLiteral("b"));
  // Differs from the default 450, so a reset that touched the width would be caught.
  state.setWidth(620);
  state.setTab(RightSidebarTab::workspace);
  state.openFile("/w/a.txt", "a.txt");
  state.setActivePreviewFileIndex(0);
  state.setPreviewOrigin(FilePreviewOrigin::outputCatalog);
  ASSERT_TRUE(state.visible());

  state.resetForSessionSwitch();
  EXPECT_FALSE(state.visible());
  EXPECT_EQ(state.tab(), RightSidebarTab::skillResult);
  EXPECT_EQ(state.selectedCard(), nullptr);
  EXPECT_TRUE(state.sessionCards().isEmpty());
  EXPECT_TRUE(state.openedCards().isEmpty());
  EXPECT_TRUE(state.openedFiles().isEmpty());
  EXPECT_EQ(state.activePreviewFileIndex(), std::nullopt);
  EXPECT_EQ(state.previewOrigin(), FilePreviewOrigin::workspace);
  EXPECT_EQ(state.width(), 620);
}

TEST(RightSidebarStateTest, QmlNamesCardsByIdOrMap) {
  RightSidebarState state;
  state.setSessionCards({sidebarCard("a"), sidebarCard("b", "legal_consult", "咨询")});
  EXPECT_FALSE(state.openCardInSidebar(QStringLiteral("zzz")));
  EXPECT_FALSE(state.visible());
  // The map QML gets for card b goes back in as the argument.
  EXPECT_TRUE(state.openCardInSidebar(state.sessionCardsVariant().value(1)));
  EXPECT_EQ(state.selectedCardVariant().toMap().value("displayTitle"), QVariant(QStringLiteral("咨询")));
  EXPECT_EQ(ids(state.openedCards()), QStringList{"b"});
  // a was never opened as a chip; a session card can be selected by id all the same.
  state.selectCard(QStringLiteral("a"));
  EXPECT_EQ(state.selectedCardId(), QStringLiteral("a"));
  // An invalid variant names no card, so the selection is cleared.
  state.selectCard(QVariant());
  EXPECT_EQ(state.selectedCard(), nullptr);
}

}  // namespace
}  // namespace dorvane
