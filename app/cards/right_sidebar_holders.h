#pragma once

// The right sidebar's application-wide holders as the chat uses them: shown or not, its tab, the selected and
// the session's result cards, the opened cards and files, and the file preview. The least form; the result
// cards and side panels fill the views.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "cards/result_card_data.h"

namespace dorvane {

enum class RightSidebarTab { skillResult, workspace };
enum class FilePreviewOrigin { workspace, resultCard };

class RightSidebarHolders : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)

 public:
  using QObject::QObject;

  bool visible() const { return visible_; }
  void setVisible(bool visible);
  RightSidebarTab tab() const { return tab_; }
  void setTab(RightSidebarTab tab);
  const ResultCardDataPtr& selectedCard() const { return selectedCard_; }
  void setSelectedCard(ResultCardDataPtr card);
  const QList<ResultCardDataPtr>& sessionCards() const { return sessionCards_; }
  void setSessionCards(QList<ResultCardDataPtr> cards);
  const QList<ResultCardDataPtr>& openedCards() const { return openedCards_; }
  void closeAllOpenedCards();
  const QStringList& openedFiles() const { return openedFiles_; }
  void closeAllOpenedFiles();
  std::optional<int> activePreviewFileIndex() const { return previewIndex_; }
  void setActivePreviewFileIndex(std::optional<int> index);
  FilePreviewOrigin previewOrigin() const { return origin_; }
  void setPreviewOrigin(FilePreviewOrigin origin);

  // Leaving a conversation with a session: hidden, the results tab, no cards, no files, no preview.
  void resetForSessionSwitch();
  // Every opened file closed, no preview, no selected card, the results tab, shown.
  void openOutputResultsCatalog();

 signals:
  void visibleChanged();
  void changed();

 private:
  bool visible_ = false;
  RightSidebarTab tab_ = RightSidebarTab::skillResult;
  ResultCardDataPtr selectedCard_;
  QList<ResultCardDataPtr> sessionCards_;
  QList<ResultCardDataPtr> openedCards_;
  QStringList openedFiles_;
  std::optional<int> previewIndex_;
  FilePreviewOrigin origin_ = FilePreviewOrigin::workspace;
};

// The trimmed, lower-cased type is one of the types with a detail panel.
bool isSupportedResultCardDetailType(const QString& cardType);

}  // namespace dorvane
