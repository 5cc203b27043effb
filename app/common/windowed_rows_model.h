#pragma once

// A list of items of which only those near the visible part of a scrolling view have rows, and so delegates. The
// view gives the window (in the list's own coordinates); the model keeps every item's height (measured once its
// delegate has been drawn, estimated before) to place the rows and to size the list. One item may be pinned: it
// keeps a row wherever it is (the item a search reveals before the view scrolls to it).
//
// Items come and go through the subclass (replaceItems, resizeItems); a changed item is one dataChanged when it
// has a row, nothing otherwise. A height change moves the rows below it (layoutRevision), and only those: an item
// added or grown below every row changes the list's height and nothing else.
#include <limits>
#include <vector>

#include <QAbstractListModel>
#include <QPointF>
#include <qqmlintegration.h>

namespace dorvane {

class WindowedRowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  // The part of the list to build delegates for, from its top; items that reach into it have rows.
  Q_PROPERTY(qreal windowTop READ windowTop WRITE setWindowTop NOTIFY windowTopChanged)
  Q_PROPERTY(qreal windowBottom READ windowBottom WRITE setWindowBottom NOTIFY windowBottomChanged)
  // Both ends at once, the top as x and the bottom as y: a view that moves far (a jump, a scroll to another part)
  // sets this, since moving one end before the other stretches the window for a moment over everything between its
  // old place and its new one, and builds all of it.
  Q_PROPERTY(QPointF window READ window WRITE setWindow NOTIFY windowChanged)
  // The items' heights together.
  Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)
  // Goes up whenever the top of an item with a row may have moved (see topOf).
  Q_PROPERTY(int layoutRevision READ layoutRevision NOTIFY layoutRevisionChanged)
  // The item that keeps a row wherever it is; -1 for none.
  Q_PROPERTY(int pinnedItem READ pinnedItem WRITE setPinnedItem NOTIFY pinnedItemChanged)

 public:
  static constexpr qreal kUnbounded = std::numeric_limits<qreal>::infinity();

  explicit WindowedRowsModel(QObject* parent = nullptr);

  qreal windowTop() const { return windowTop_; }
  void setWindowTop(qreal top);
  qreal windowBottom() const { return windowBottom_; }
  void setWindowBottom(qreal bottom);
  QPointF window() const { return {windowTop_, windowBottom_}; }
  void setWindow(QPointF window);
  qreal contentHeight() const;
  int layoutRevision() const { return layoutRevision_; }

  // Where an item stands in the list, from its top; the item count gives the end.
  Q_INVOKABLE qreal topOf(int item) const;
  // A drawn delegate tells its item's height; a height of 0 (not laid out yet) is ignored.
  Q_INVOKABLE void setItemHeight(int item, qreal height);
  qreal heightOf(int item) const;
  bool measured(int item) const;

  int itemCount() const { return static_cast<int>(heights_.size()); }
  // The items the window reaches: [firstItem, endItem). With a pinned item outside it, that item has a row too.
  int firstItem() const { return first_; }
  int endItem() const { return end_; }
  int pinnedItem() const { return pinned_; }
  void setPinnedItem(int item);
  // The items that have rows, in row order.
  const std::vector<int>& rowItems() const { return rows_; }
  int itemOfRow(int row) const { return rows_[static_cast<size_t>(row)]; }
  // The row of an item, -1 when it has none.
  Q_INVOKABLE int rowOfItem(int item) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;

 signals:
  void windowTopChanged();
  void windowBottomChanged();
  void windowChanged();
  void contentHeightChanged();
  void layoutRevisionChanged();
  void pinnedItemChanged();

 protected:
  // Every item anew with these estimated heights: the rows go, and the window's are built again.
  void replaceItems(std::vector<qreal> estimates);
  // Items added at the end (with these estimates) or removed from it.
  void resizeItems(int count, const std::vector<qreal>& addedEstimates = {});
  // An item that changed: its estimate is taken unless it has been measured and still has a row (its delegate
  // tells its new height); a measurement of an item without a row is dropped, since it no longer holds.
  void itemChanged(int item, qreal estimate);
  // dataChanged for the rows of these items (ascending), runs of rows apart reported apart.
  void emitItemsChanged(const std::vector<int>& items, const QList<int>& roles = {});
  // Moves the rows to the items the window reaches now (after itemChanged); a change asked for while rows move
  // comes after them.
  void updateWindow();
  // Gives back the room the items' lists were given while they grew.
  void releaseSpareRoom();

 private:
  void setHeight(int item, qreal height, bool isMeasured);
  void moveRowsTo(const std::vector<int>& rows);
  void clearRows();
  // Tops are kept valid up to an item and recomputed from there when read.
  const std::vector<qreal>& tops() const;
  void invalidateTopsFrom(int item);
  void heightsChangedFrom(int item);

  std::vector<qreal> heights_;
  std::vector<bool> measured_;
  mutable std::vector<qreal> tops_{0};  // tops_[i]: where item i begins; one more than the items: the end
  mutable size_t topsValid_ = 1;        // tops_[0, topsValid_) hold
  qreal windowTop_ = 0;
  qreal windowBottom_ = 0;
  int first_ = 0;
  int end_ = 0;
  int pinned_ = -1;
  std::vector<int> rows_;
  int layoutRevision_ = 0;
  bool moving_ = false;
  bool windowPending_ = false;
  bool revisionPending_ = false;
  bool heightPending_ = false;
};

}  // namespace dorvane
