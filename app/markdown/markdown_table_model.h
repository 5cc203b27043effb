#pragma once

// One table block (a table, or a piece of a long one) as the table view draws it: its rows as list rows (a cell's
// shown rich text is asked for by row and column, a row's version telling when to ask again), the columns' widths
// and places (shared by every piece of the table), and the window of columns within and near the visible part of
// the view's sideways scroll, the only ones that get cell items.
// A streamed table's new row is one inserted row; a row whose text grew is one changed row. While the view is still
// being built (`holdingRows`), rows that come are held back: a piece at the end of a table that streams faster than
// the window builds its rows would otherwise never be done, and the window show nothing there.
#include <vector>

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "markdown/markdown_document.h"
#include "markdown/markdown_table_column_window.h"

namespace dorvane {

class MarkdownTableModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(MarkdownDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  Q_PROPERTY(int block READ block WRITE setBlock NOTIFY blockChanged)
  Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY fontChanged)
  Q_PROPERTY(qreal pixelSize READ pixelSize WRITE setPixelSize NOTIFY fontChanged)
  // The visible part of the table: where it starts (x from the table's left edge) and how wide it is. Its columns
  // and those within kColumnReach of either side get items.
  Q_PROPERTY(qreal viewX READ viewX WRITE setViewX NOTIFY viewChanged)
  Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewChanged)
  // How far the table is scrolled sideways: the same in every piece of it.
  Q_PROPERTY(qreal scrollX READ scrollX WRITE setScrollX NOTIFY scrollXChanged)
  Q_PROPERTY(int width READ width NOTIFY columnsChanged)
  Q_PROPERTY(int columnCount READ columnCount NOTIFY columnsChanged)
  Q_PROPERTY(MarkdownTableColumnWindow* columns READ columns CONSTANT)
  Q_PROPERTY(bool holdingRows READ holdingRows WRITE setHoldingRows NOTIFY holdingRowsChanged)

 public:
  enum Role { VersionRole = Qt::UserRole + 1, HeaderRole };
  // A short sideways scroll makes no cells.
  static constexpr int kColumnReach = 200;

  explicit MarkdownTableModel(QObject* parent = nullptr);

  MarkdownDocument* document() const { return document_; }
  void setDocument(MarkdownDocument* document);
  int block() const { return block_; }
  void setBlock(int block);
  QString fontFamily() const { return fontFamily_; }
  void setFontFamily(const QString& family);
  qreal pixelSize() const { return pixelSize_; }
  void setPixelSize(qreal size);
  qreal viewX() const { return viewX_; }
  void setViewX(qreal x);
  qreal viewWidth() const { return viewWidth_; }
  void setViewWidth(qreal width);
  qreal scrollX() const;
  void setScrollX(qreal x);
  bool holdingRows() const { return holdingRows_; }
  void setHoldingRows(bool holding);

  int width() const { return left_.empty() ? 0 : left_.back(); }
  int columnCount() const { return static_cast<int>(widths_.size()); }
  MarkdownTableColumnWindow* columns() { return &window_; }
  // Where a column starts, from the table's left edge; the table's width for `column` == columnCount.
  Q_INVOKABLE int columnLeft(int column) const;
  Q_INVOKABLE int columnWidth(int column) const;
  // A cell's rich text as shown; empty for a cell the row does not have.
  Q_INVOKABLE QString cellText(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void documentChanged();
  void blockChanged();
  void fontChanged();
  void viewChanged();
  void columnsChanged();
  void scrollXChanged();
  void holdingRowsChanged();

 private:
  // Reads the block again: `texts` also when its rows are the ones held (their rich text may have changed).
  void refresh(bool texts);
  void updateRows(bool texts);
  void updateColumns();
  void updateWindow();
  void onBlocksChanged(int first);
  // The block of the table's first piece; -1 without a table.
  int firstPiece() const;

  QPointer<MarkdownDocument> document_;
  int block_ = -1;
  QString fontFamily_;
  qreal pixelSize_ = 14;
  qreal viewX_ = 0;
  qreal viewWidth_ = 0;

  QList<QList<InlineContent>> source_;  // the rows the cells were made from
  QList<QStringList> cells_;
  QList<int> versions_;  // one a row: changes whenever the row's texts do
  int headerRows_ = 0;
  QList<int> alignments_;
  std::vector<int> widths_;
  std::vector<int> left_;  // columnCount + 1 places: every column's left edge, then the right edge
  MarkdownTableColumnWindow window_;
  bool holdingRows_ = false;
};

}  // namespace dorvane
