/*
 * Holds the sidebar's state for QML: the opened cards and files as tabs, the session's cards, the
 * selection and the file preview. QML passes cards back as maps or ids; these are reduced to an id
 * and looked up with findCard(), so the state keeps the C++ objects and not the maps. Setters skip
 * equal values and emit their own signal after storing, and the larger operations are sequences of
 * these setters.
 */
#include "cards/right_sidebar_state.h"

#include <QVariantMap>

#include "cards/result_card_variant.h"

namespace dorvane {

// Opening an id already present replaces that card where it stands, so its tab does not move: with
// a, b, c open, a new b gives 1 and a d gives 3. The card is dereferenced, so it must not be null;
// openCard() sees to that.
int OpenedResultCards::open(const ResultCardDataPtr& card) {
  QList<ResultCardDataPtr> copy = cards_;
  for (qsizetype i = 0; i < copy.size(); ++i) {
    if (copy[i]->id == card->id) {
      copy[i] = card;
      cards_ = std::move(copy);
      return static_cast<int>(i);
    }
  }
  copy.append(card);
  cards_ = std::move(copy);
  return static_cast<int>(cards_.size() - 1);
}

// Returns the card to show next: the one that moves into the freed place, or the new last one if
// the end was closed. With a, b, c open, closing b gives c and closing c gives b. Null means that
// nothing is left or that the id was not open, and `changed` tells these two apart.
ResultCardDataPtr OpenedResultCards::close(const QString& id, bool* changed) {
  if (changed) *changed = false;
  for (qsizetype i = 0; i < cards_.size(); ++i) {
    if (cards_[i]->id != id) continue;
    QList<ResultCardDataPtr> copy = cards_;
    copy.removeAt(i);
    cards_ = std::move(copy);
    if (changed) *changed = true;
    if (cards_.isEmpty()) return nullptr;
    return i < cards_.size() ? cards_[i] : cards_.last();
  }
  return nullptr;
}

// A path is open at most once; opening it again keeps the first entry and its name.
bool OpenedFiles::open(const QString& path, const QString& name) {
  for (const OpenedFilePreview& file : files_) {
    if (file.path == path) return false;
  }
  QList<OpenedFilePreview> copy = files_;
  copy.append({path, name});
  files_ = std::move(copy);
  return true;
}

bool OpenedFiles::close(const QString& path) {
  QList<OpenedFilePreview> copy = files_;
  const qsizetype removed = copy.removeIf([&path](const OpenedFilePreview& file) { return file.path == path; });
  if (removed == 0) return false;
  files_ = std::move(copy);
  return true;
}

bool OpenedFiles::closeAll() {
  if (files_.isEmpty()) return false;
  files_ = {};
  return true;
}

void RightSidebarState::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  emit visibleChanged();
}

void RightSidebarState::setTab(RightSidebarTab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  emit tabChanged();
}

// Takes the enum as an integer from outside; a value other than that of `workspace` falls back to
// the results tab.
void RightSidebarState::setTabValue(int tab) {
  setTab(tab == static_cast<int>(RightSidebarTab::workspace) ? RightSidebarTab::workspace
                                                             : RightSidebarTab::skillResult);
}

void RightSidebarState::setWidth(qreal width) {
  // The comparison is relative, so rounding noise in a computed width does not emit a change.
  if (qFuzzyCompare(width, width_)) return;
  width_ = width;
  emit widthChanged();
}

void RightSidebarState::setSelectedCard(ResultCardDataPtr card) {
  if (card == selectedCard_) return;
  selectedCard_ = std::move(card);
  emit selectedCardChanged();
}

void RightSidebarState::setSessionCards(QList<ResultCardDataPtr> cards) {
  if (cards == sessionCards_) return;
  sessionCards_ = std::move(cards);
  emit sessionCardsChanged();
}

// Emits even when the id was already open, since the card under it may have been replaced. A null
// card gives -1 and changes nothing.
int RightSidebarState::openCard(const ResultCardDataPtr& card) {
  if (!card) return -1;
  const int index = opened_.open(card);
  emit openedCardsChanged();
  return index;
}

// Hands the neighbouring card back without selecting it; that is left to the caller, as in
// closeOpenedCard().
ResultCardDataPtr RightSidebarState::closeCard(const QString& id) {
  bool changed = false;
  ResultCardDataPtr next = opened_.close(id, &changed);
  if (changed) emit openedCardsChanged();
  return next;
}

void RightSidebarState::closeAllCards() {
  if (opened_.cards().isEmpty()) return;
  opened_.closeAll();
  emit openedCardsChanged();
}

// Opened cards are searched before the session's, so for an id in both lists the opened object
// wins.
ResultCardDataPtr RightSidebarState::findCard(const QString& id) const {
  if (id.isEmpty()) return nullptr;
  for (const ResultCardDataPtr& card : opened_.cards()) {
    if (card->id == id) return card;
  }
  for (const ResultCardDataPtr& card : sessionCards_) {
    // The session list is stored as given and may hold null entries, unlike the opened cards,
    // where openCard() turns null away.
    if (card && card->id == id) return card;
  }
  return nullptr;
}

void RightSidebarState::openFile(const QString& path, const QString& name) {
  if (files_.open(path, name)) emit openedFilesChanged();
}

void RightSidebarState::closeFile(const QString& path) {
  if (files_.close(path)) emit openedFilesChanged();
}

void RightSidebarState::closeAllFiles() {
  if (files_.closeAll()) emit openedFilesChanged();
}

void RightSidebarState::setActivePreviewFileIndex(std::optional<int> index) {
  if (index == previewIndex_) return;
  previewIndex_ = index;
  emit activePreviewFileIndexChanged();
}

// A negative index stands for "no preview", as a plain int has no empty state.
void RightSidebarState::setActivePreviewFileIndexValue(int index) {
  setActivePreviewFileIndex(index < 0 ? std::nullopt : std::optional<int>(index));
}

std::optional<OpenedFilePreview> RightSidebarState::activePreviewFile() const {
  const QList<OpenedFilePreview>& files = files_.files();
  // The index is stored without a range check and may outlast the files it was set for, so it is
  // checked at each read: index 2 with two files open gives none.
  if (!previewIndex_ || *previewIndex_ < 0 || *previewIndex_ >= files.size()) return std::nullopt;
  return files[*previewIndex_];
}

void RightSidebarState::setPreviewOrigin(FilePreviewOrigin origin) {
  if (origin == origin_) return;
  origin_ = origin;
  emit previewOriginChanged();
}

void RightSidebarState::setPreviewOriginValue(int origin) {
  setPreviewOrigin(origin == static_cast<int>(FilePreviewOrigin::outputCatalog) ? FilePreviewOrigin::outputCatalog
                                                                                : FilePreviewOrigin::workspace);
}

void RightSidebarState::resetForSessionSwitch() {
  setVisible(false);
  setTab(RightSidebarTab::skillResult);
  setSelectedCard(nullptr);
  setSessionCards({});
  closeAllCards();
  closeAllFiles();
  setActivePreviewFileIndex(std::nullopt);
  setPreviewOrigin(FilePreviewOrigin::workspace);
}

void RightSidebarState::openOutputResultsCatalog() {
  closeAllFiles();
  setActivePreviewFileIndex(std::nullopt);
  setSelectedCard(nullptr);
  setTab(RightSidebarTab::skillResult);
  setVisible(true);
}

// An id that is not found clears the selection, because findCard() then gives null.
void RightSidebarState::selectCard(const QVariant& cardOrId) { setSelectedCard(findCard(resultCardIdOf(cardOrId))); }

// An unknown card returns false before anything is touched. Otherwise the card joins the opened
// ones before it is selected, and the sidebar is shown last, with its tab and selection in place.
bool RightSidebarState::openCardInSidebar(const QVariant& cardOrId) {
  ResultCardDataPtr card = findCard(resultCardIdOf(cardOrId));
  if (!card) return false;
  openCard(card);
  setSelectedCard(card);
  setTab(RightSidebarTab::skillResult);
  setVisible(true);
  return true;
}

// The selection moves to the neighbour that closeCard() gives, and is cleared once the last card
// is closed.
void RightSidebarState::closeOpenedCard(const QVariant& cardOrId) {
  setSelectedCard(closeCard(resultCardIdOf(cardOrId)));
}

// With no selection the value is invalid, which QML sees as undefined; an empty map would count as
// true in a condition there.
QVariant RightSidebarState::selectedCardVariant() const {
  return selectedCard_ ? QVariant(resultCardToVariant(selectedCard_)) : QVariant();
}

QString RightSidebarState::selectedCardId() const { return selectedCard_ ? selectedCard_->id : QString(); }

QVariantList RightSidebarState::sessionCardsVariant() const { return resultCardsToVariantList(sessionCards_); }
QVariantList RightSidebarState::openedCardsVariant() const { return resultCardsToVariantList(opened_.cards()); }

QVariantList RightSidebarState::openedFilesVariant() const {
  QVariantList list;
  for (const OpenedFilePreview& file : files_.files()) {
    list.append(QVariantMap{{QStringLiteral("path"), file.path}, {QStringLiteral("name"), file.name}});
  }
  return list;
}

}  // namespace dorvane
