#pragma once

// One text selection over the whole timeline, kept as (entry id, offset) pairs rather than in the delegates: a
// drag selects across entries, and a row scrolled away and built again shows its part of the selection again.
// The delegates register their selectable text items (TextEdits) with where each one's text starts in its
// entry's text as shown; chips, buttons and other parts register nothing and so are never selected. Copying
// reads the entries' texts from the text source, so rows that are not built are copied too.
#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

class QQuickItem;

namespace dorvane {

class Clipboard;

struct TimelineTextPosition {
  QString entryId;
  int offset = 0;  // in UTF-16 units of the entry's shown text
  bool operator==(const TimelineTextPosition&) const = default;
};

class TimelineSelection : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)

 public:
  struct EntryText {
    QString entryId;
    QString text;  // the entry's selectable text as shown
  };
  // The shown entries that hold selectable text, in timeline order.
  using TextSource = std::function<QList<EntryText>()>;

  TimelineSelection(TextSource source, Clipboard& clipboard, QObject* parent = nullptr);

  // A delegate's text item and where its text starts in the entry's shown text. Registering an item again moves
  // it (a recycled delegate showing another entry).
  Q_INVOKABLE void registerText(const QString& entryId, QQuickItem* textItem, int startOffset = 0);
  Q_INVOKABLE void unregisterText(QQuickItem* textItem);

  // The pointer, in the coordinates of `area`: a press starts a selection at the text under it (or nearest to it)
  // and a drag extends the selection to there.
  Q_INVOKABLE void press(QQuickItem* area, qreal x, qreal y);
  Q_INVOKABLE void drag(QQuickItem* area, qreal x, qreal y);
  // The registered text item shown at the scene point, or null.
  QQuickItem* textItemAt(const QPointF& scenePoint) const;
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void clear();

  bool hasSelection() const;
  std::optional<TimelineTextPosition> anchor() const { return anchor_; }
  std::optional<TimelineTextPosition> focus() const { return focus_; }
  // The selected part of each entry, in timeline order, joined by "\n".
  Q_INVOKABLE QString selectedText() const;
  // Puts the selected text on the clipboard; false when nothing is selected.
  Q_INVOKABLE bool copy();

 signals:
  void selectionChanged();

 private:
  struct Registered {
    QString entryId;
    int start = 0;
    QPointer<QQuickItem> item;
  };
  // The entry range selected: indices into the text source and offsets, start before end.
  struct Range {
    int firstEntry = -1;
    int firstOffset = 0;
    int lastEntry = -1;
    int lastOffset = 0;
  };

  std::optional<TimelineTextPosition> positionAt(const QPointF& scenePoint) const;
  std::optional<Range> range(const QList<EntryText>& entries) const;
  void apply();
  void applyTo(const Registered& registered, const QList<EntryText>& entries, const std::optional<Range>& range) const;
  void setSelection(std::optional<TimelineTextPosition> anchor, std::optional<TimelineTextPosition> focus);

  TextSource source_;
  Clipboard& clipboard_;
  QHash<QQuickItem*, Registered> texts_;
  std::optional<TimelineTextPosition> anchor_;
  std::optional<TimelineTextPosition> focus_;
};

}  // namespace dorvane
