#pragma once

// The articles of a law as rows for a virtualised list: each row's order and content drawn with the search's
// hits, and the state of its box (located, holding the current hit, plain). Rows change one by one as the search
// moves; the drawn texts are made only for the rows a view asks for.
#include <QAbstractListModel>

#include "cards/detail/result_card_detail_records.h"
#include "cards/provisions/law_text_search.h"

namespace dorvane {

class LawArticleListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    FactOrderRole = Qt::UserRole + 1,
    ContentRole,
    OrderHtmlRole,    // the order as rich text with its hits
    ContentHtmlRole,  // the content as rich text with its hits
    ShowOrderRole,    // the trimmed order is not empty
    ShowContentRole,  // the trimmed content is not empty
    BoxStateRole,     // BoxState
  };
  enum BoxState { PlainBox = 0, MatchBox = 1, LocatedBox = 2 };
  Q_ENUM(BoxState)

  using QAbstractListModel::QAbstractListModel;

  // New articles: the search and the located article start over.
  void setArticles(QList<LegalArticle> articles);
  const QList<LegalArticle>& articles() const { return articles_; }
  QStringList factOrders() const;

  // A new query: its hits (from the text index) and the current one.
  void setSearch(const QString& query, QList<LawMatch> matches, int current);
  void setCurrentMatch(int current);
  void setLocated(int index);  // -1: none

  const LawTextIndex& textIndex() const { return index_; }
  const QList<LawMatch>& matches() const { return matches_; }
  int currentMatch() const { return current_; }
  int located() const { return located_; }
  BoxState boxState(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  void changeRows(const QList<int>& rows, const QList<int>& roles);
  int currentArticle() const;
  QList<int> rowsWithMatches() const;

  QList<LegalArticle> articles_;
  LawTextIndex index_;
  QString query_;
  QList<LawMatch> matches_;
  int current_ = 0;
  int located_ = -1;
};

}  // namespace dorvane
