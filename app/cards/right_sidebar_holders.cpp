/*
 * Keeps the sidebar's state and tells listeners when it changes. A setter that is given the value
 * already held returns early and emits nothing; otherwise it stores first and emits after, so a
 * listener reads the new value. The two combined operations are built from those setters and emit
 * `changed` once for each part that really changed.
 */
#include "cards/right_sidebar_holders.h"

#include <QStringList>

namespace dorvane {

void RightSidebarHolders::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  emit visibleChanged();
  emit changed();
}

void RightSidebarHolders::setTab(RightSidebarTab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  emit changed();
}

// Cards are compared by pointer: another object with the same content counts as a new selection.
void RightSidebarHolders::setSelectedCard(ResultCardDataPtr card) {
  if (card == selectedCard_) return;
  selectedCard_ = std::move(card);
  emit changed();
}

void RightSidebarHolders::setSessionCards(QList<ResultCardDataPtr> cards) {
  if (cards == sessionCards_) return;
  sessionCards_ = std::move(cards);
  emit changed();
}

void RightSidebarHolders::closeAllOpenedCards() {
  if (openedCards_.isEmpty()) return;
  openedCards_.clear();
  emit changed();
}

void RightSidebarHolders::closeAllOpenedFiles() {
  if (openedFiles_.isEmpty()) return;
  openedFiles_.clear();
  emit changed();
}

void RightSidebarHolders::setActivePreviewFileIndex(std::optional<int> index) {
  if (index == previewIndex_) return;
  previewIndex_ = index;
  emit changed();
}

void RightSidebarHolders::setPreviewOrigin(FilePreviewOrigin origin) {
  if (origin == origin_) return;
  origin_ = origin;
  emit changed();
}

// Hides the sidebar first, so that it is no longer marked visible while its content is emptied
// step by step.
void RightSidebarHolders::resetForSessionSwitch() {
  setVisible(false);
  setTab(RightSidebarTab::skillResult);
  setSelectedCard(nullptr);
  setSessionCards({});
  closeAllOpenedCards();
  closeAllOpenedFiles();
  setActivePreviewFileIndex(std::nullopt);
  setPreviewOrigin(FilePreviewOrigin::workspace);
}

// Shows the sidebar last, when the tab is set and the old files and selection are gone.
void RightSidebarHolders::openOutputResultsCatalog() {
  closeAllOpenedFiles();
  setActivePreviewFileIndex(std::nullopt);
  setSelectedCard(nullptr);
  setTab(RightSidebarTab::skillResult);
  setVisible(true);
}

bool isSupportedResultCardDetailType(const QString& cardType) {
  static const QStringList types = {"legal_consult", "contract_review", "case_search", "fact_search",
                                    "written_records"};
  return types.contains(cardType.trimmed().toLower());
}

}  // namespace dorvane
