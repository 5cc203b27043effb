#pragma once

// The right sidebar's application-wide state: shown or not, its tab, its width, the session's, the opened and the
// selected result cards, the files opened for preview, the active preview and where previews were opened from.
// One object for the chat destination; every setter that gets the value already held notifies nobody, and every
// list change publishes a new list.
//
// QML reads cards as maps (resultCardToVariant), the tab and the origin as ints (RightSidebarTab,
// FilePreviewOrigin) and the active preview as an int (-1: none).
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "cards/result_card_data.h"

namespace dorvane {

enum class RightSidebarTab { skillResult = 0, workspace = 1 };
enum class FilePreviewOrigin { workspace = 0, outputCatalog = 1 };

// One file open for preview; `path` is its identity, `name` the label of its tab.
struct OpenedFilePreview {
  QString path;
  QString name;
  bool operator==(const OpenedFilePreview&) const = default;
};

// The opened result cards: each at most once (by id), in the order they were first opened.
class OpenedResultCards {
 public:
  const QList<ResultCardDataPtr>& cards() const { return cards_; }
  // The card's index; a card with an opened id replaces the old record in place.
  int open(const ResultCardDataPtr& card);
  // The card to select next: the one now at the closed position, else the new last; none when none is left or
  // the id was not open (then nothing changes).
  ResultCardDataPtr close(const QString& id, bool* changed = nullptr);
  void closeAll() { cards_.clear(); }

 private:
  QList<ResultCardDataPtr> cards_;
};

// The files opened for preview, in the order of opening, no two with one path.
class OpenedFiles {
 public:
  const QList<OpenedFilePreview>& files() const { return files_; }
  // Nothing when the path is open already (it keeps its first name and place). True when the list changed.
  bool open(const QString& path, const QString& name);
  bool close(const QString& path);
  bool closeAll();

 private:
  QList<OpenedFilePreview> files_;
};

class RightSidebarState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat destination")
  Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
  Q_PROPERTY(int tab READ tabValue WRITE setTabValue NOTIFY tabChanged)
  Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
  Q_PROPERTY(QVariant selectedCard READ selectedCardVariant NOTIFY selectedCardChanged)
  Q_PROPERTY(QString selectedCardId READ selectedCardId NOTIFY selectedCardChanged)
  Q_PROPERTY(QVariantList sessionCards READ sessionCardsVariant NOTIFY sessionCardsChanged)
  Q_PROPERTY(QVariantList openedCards READ openedCardsVariant NOTIFY openedCardsChanged)
  Q_PROPERTY(QVariantList openedFiles READ openedFilesVariant NOTIFY openedFilesChanged)
  Q_PROPERTY(int activePreviewFileIndex READ activePreviewFileIndexValue WRITE setActivePreviewFileIndexValue
                 NOTIFY activePreviewFileIndexChanged)
  Q_PROPERTY(int previewOrigin READ previewOriginValue WRITE setPreviewOriginValue NOTIFY previewOriginChanged)

 public:
  static constexpr qreal kDefaultWidth = 450;

  using QObject::QObject;

  bool visible() const { return visible_; }
  void setVisible(bool visible);
  RightSidebarTab tab() const { return tab_; }
  void setTab(RightSidebarTab tab);
  qreal width() const { return width_; }
  void setWidth(qreal width);

  const ResultCardDataPtr& selectedCard() const { return selectedCard_; }
  // Cards are the same when their ids are; a new record of the selected id is published.
  void setSelectedCard(ResultCardDataPtr card);
  const QList<ResultCardDataPtr>& sessionCards() const { return sessionCards_; }
  void setSessionCards(QList<ResultCardDataPtr> cards);
  const QList<ResultCardDataPtr>& openedCards() const { return opened_.cards(); }
  // OpenedResultCardsNotifier::open: the card's index in the opened list.
  int openCard(const ResultCardDataPtr& card);
  // OpenedResultCardsNotifier::close: the card to select next, or none.
  ResultCardDataPtr closeCard(const QString& id);
  void closeAllCards();
  // An opened card, else a card of the session, with this id; none when neither holds it.
  ResultCardDataPtr findCard(const QString& id) const;

  const QList<OpenedFilePreview>& openedFiles() const { return files_.files(); }
  void openFile(const QString& path, const QString& name);
  void closeFile(const QString& path);
  void closeAllFiles();
  // As stored; readers treat an index outside the opened files as none (activePreviewFile()).
  std::optional<int> activePreviewFileIndex() const { return previewIndex_; }
  void setActivePreviewFileIndex(std::optional<int> index);
  // The opened file the active index points at, if it points at one.
  std::optional<OpenedFilePreview> activePreviewFile() const;
  FilePreviewOrigin previewOrigin() const { return origin_; }
  void setPreviewOrigin(FilePreviewOrigin origin);

  // Leaving a conversation that is not a draft: hidden, the result tab, no selected card, no session cards, no
  // opened cards, no opened files, no preview, previews from the working folder (in this order).
  void resetForSessionSwitch();
  // All files closed, no preview, no selected card, the result tab, shown; the opened cards stay.
  Q_INVOKABLE void openOutputResultsCatalog();

  // For QML. Cards are named by id (or by their map); an unknown id selects none.
  Q_INVOKABLE void selectCard(const QVariant& cardOrId);
  // Opens a known card in the result tab: opened, selected, the result tab, shown. False for an unknown id.
  Q_INVOKABLE bool openCardInSidebar(const QVariant& cardOrId);
  // Closes a chip and selects the card closeCard answers (none brings the catalog back).
  Q_INVOKABLE void closeOpenedCard(const QVariant& cardOrId);
  Q_INVOKABLE void openFilePreview(const QString& path, const QString& name) { openFile(path, name); }
  Q_INVOKABLE void closeFilePreview(const QString& path) { closeFile(path); }
  Q_INVOKABLE void closeAllFilePreviews() { closeAllFiles(); }

  int tabValue() const { return static_cast<int>(tab_); }
  void setTabValue(int tab);
  QVariant selectedCardVariant() const;
  QString selectedCardId() const;
  QVariantList sessionCardsVariant() const;
  QVariantList openedCardsVariant() const;
  QVariantList openedFilesVariant() const;
  int activePreviewFileIndexValue() const { return previewIndex_.value_or(-1); }
  void setActivePreviewFileIndexValue(int index);
  int previewOriginValue() const { return static_cast<int>(origin_); }
  void setPreviewOriginValue(int origin);

 signals:
  void visibleChanged();
  void tabChanged();
  void widthChanged();
  void selectedCardChanged();
  void sessionCardsChanged();
  void openedCardsChanged();
  void openedFilesChanged();
  void activePreviewFileIndexChanged();
  void previewOriginChanged();

 private:
  bool visible_ = false;
  RightSidebarTab tab_ = RightSidebarTab::skillResult;
  qreal width_ = kDefaultWidth;
  ResultCardDataPtr selectedCard_;
  QList<ResultCardDataPtr> sessionCards_;
  OpenedResultCards opened_;
  OpenedFiles files_;
  std::optional<int> previewIndex_;
  FilePreviewOrigin origin_ = FilePreviewOrigin::workspace;
};

}  // namespace dorvane
