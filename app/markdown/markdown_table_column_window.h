#pragma once

// The columns of a table that have cell items: a run of columns, as list rows {column, columnX, columnWidth,
// alignment}. Moving the run inserts and removes rows at its ends only, so a table scrolled sideways by a column
// makes the cells of one column and drops those of another instead of making every cell again.
#include <vector>

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class MarkdownTableColumnWindow : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by MarkdownTableModel")

 public:
  enum Role { ColumnRole = Qt::UserRole + 1, LeftRole, ColumnWidthRole, AlignmentRole };

  explicit MarkdownTableColumnWindow(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // New columns: `left` holds every column's left edge and then the right edge. The run keeps its columns (their
  // places change) as far as the table still has them.
  void setColumns(std::vector<int> left, QList<int> alignments);
  // The run [first, last] (last < first: none).
  void setRun(int first, int last);
  int first() const { return first_; }
  int last() const { return last_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<int> left_;
  QList<int> alignments_;
  int first_ = 0;
  int last_ = -1;
};

}  // namespace dorvane
