/*
 * Presents a law's articles as list rows, with search hits marked in HTML and a box state for each
 * row. setArticles() replaces the rows and clears the search and the located row; the other
 * setters change that shared state and announce the affected rows through changeRows(). data()
 * builds the HTML afresh from query_, matches_ and current_, so these must hold their new values
 * before a row is announced.
 */
#include "cards/provisions/law_article_list_model.h"

#include <algorithm>

namespace dorvane {

void LawArticleListModel::setArticles(QList<LegalArticle> articles) {
  beginResetModel();
  articles_ = std::move(articles);
  QStringList orders;
  QStringList contents;
  for (const LegalArticle& article : articles_) {
    orders.append(article.factOrder);
    contents.append(article.content);
  }
  // Both lists get an entry for every article, blank or not, so that an index position equals a
  // row.
  index_ = LawTextIndex(orders, contents);
  query_.clear();
  matches_.clear();
  current_ = 0;
  located_ = -1;
  endResetModel();
}

QStringList LawArticleListModel::factOrders() const {
  QStringList orders;
  orders.reserve(articles_.size());
  for (const LegalArticle& article : articles_) orders.append(article.factOrder);
  return orders;
}

// Drops neighbouring repeats only, so it counts on hits grouped by article: hits in articles 2, 2,
// 5 give rows 2, 5.
QList<int> LawArticleListModel::rowsWithMatches() const {
  QList<int> rows;
  for (const LawMatch& match : matches_) {
    if (rows.isEmpty() || rows.last() != match.article) rows.append(match.article);
  }
  return rows;
}

// Gives -1 when current_ points at no hit; boxState() then matches no row and changeRows() skips
// it.
int LawArticleListModel::currentArticle() const {
  return current_ >= 0 && current_ < matches_.size() ? matches_[current_].article : -1;
}

void LawArticleListModel::setSearch(const QString& query, QList<LawMatch> matches, int current) {
  if (query.trimmed() == query_.trimmed()) {
    // The same hits: only the current one may move.
    query_ = query;
    // Replaced first, because setCurrentMatch() looks up both the old and the new current row in
    // this list.
    matches_ = std::move(matches);
    setCurrentMatch(current);
    return;
  }
  // Collected before matches_ is replaced, or rows that lose their hits would keep the old marks.
  // With old rows 1, 4 and new rows 4, 6, rows 1, 4 and 6 are announced.
  QList<int> rows = rowsWithMatches();
  query_ = query;
  matches_ = std::move(matches);
  current_ = current;
  rows += rowsWithMatches();
  changeRows(rows, {OrderHtmlRole, ContentHtmlRole, BoxStateRole});
}

void LawArticleListModel::setCurrentMatch(int current) {
  if (current == current_) return;
  const int before = currentArticle();
  current_ = current;
  changeRows({before, currentArticle()}, {OrderHtmlRole, ContentHtmlRole, BoxStateRole});
}

void LawArticleListModel::setLocated(int index) {
  if (index == located_) return;
  const int before = located_;
  located_ = index;
  changeRows({before, located_}, {BoxStateRole});
}

// Callers may pass repeats and -1 for "no row": each valid row is announced once, the rest are
// skipped.
void LawArticleListModel::changeRows(const QList<int>& rows, const QList<int>& roles) {
  QList<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (int row : sorted) {
    if (row < 0 || row >= articles_.size()) continue;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
  }
}

LawArticleListModel::BoxState LawArticleListModel::boxState(int row) const {
  // Tested first, so a row that is both located and the current hit shows as located.
  if (row == located_) return LocatedBox;
  if (row == currentArticle()) return MatchBox;
  return PlainBox;
}

int LawArticleListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: no row has children.
  return parent.isValid() ? 0 : static_cast<int>(articles_.size());
}

QVariant LawArticleListModel::data(const QModelIndex& at, int role) const {
  if (!at.isValid() || at.row() >= articles_.size()) return {};
  const LegalArticle& article = articles_[at.row()];
  switch (role) {
    case FactOrderRole:
      return article.factOrder;
    case ContentRole:
      return article.content;
    case OrderHtmlRole:
      return lawRunsHtml(lawHighlightRuns(article.factOrder, query_, at.row(), LawField::Order, matches_, current_));
    case ContentHtmlRole:
      return lawRunsHtml(lawHighlightRuns(article.content, query_, at.row(), LawField::Content, matches_, current_));
    case ShowOrderRole:
      return !article.factOrder.trimmed().isEmpty();
    case ShowContentRole:
      return !article.content.trimmed().isEmpty();
    case BoxStateRole:
      return boxState(at.row());
    default:
      return {};
  }
}

QHash<int, QByteArray> LawArticleListModel::roleNames() const {
  return {{FactOrderRole, "factOrder"},     {ContentRole, "content"},         {OrderHtmlRole, "orderHtml"},
          {ContentHtmlRole, "contentHtml"}, {ShowOrderRole, "showOrder"},     {ShowContentRole, "showContent"},
          {BoxStateRole, "boxState"}};
}

}  // namespace dorvane
