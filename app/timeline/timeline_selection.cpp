/*
 * Keeps one text selection as two positions and paints it by invoking select and deselect on the
 * registered items. Pressing, dragging, selecting all and clearing end in setSelection, which
 * stores both ends and lets apply turn them into an ordered range over the texts the source
 * returns at that moment. The ends hold entry ids, so indices are looked up anew on each use.
 * Copying cuts the same range out of the source's texts and never asks the items.
 */
#include "timeline/timeline_selection.h"

#include <algorithm>
#include <limits>

#include <QMetaObject>
#include <QQuickItem>

#include "common/clipboard.h"

namespace dorvane {

namespace {

int textLength(QQuickItem* item) { return item->property("length").toInt(); }

int indexOfEntry(const QList<TimelineSelection::EntryText>& entries, const QString& entryId) {
  for (int i = 0; i < entries.size(); ++i) {
    if (entries[i].entryId == entryId) return i;
  }
  return -1;
}

}  // namespace

TimelineSelection::TimelineSelection(TextSource source, Clipboard& clipboard, QObject* parent)
    : QObject(parent), source_(std::move(source)), clipboard_(clipboard) {
  // Calling an empty std::function throws, so a missing source becomes one that returns no
  // entries.
  if (!source_) source_ = [] { return QList<EntryText>(); };
}

void TimelineSelection::registerText(const QString& entryId, QQuickItem* textItem, int startOffset) {
  if (!textItem) return;
  // Connected once per item, so registering it again only replaces its entry id and start. The
  // lambda uses the pointer merely as a key, as the item is already being torn down when destroyed
  // is emitted.
  if (!texts_.contains(textItem)) {
    connect(textItem, &QObject::destroyed, this, [this, textItem] { texts_.remove(textItem); });
  }
  texts_.insert(textItem, {entryId, startOffset, textItem});
  // An item built while a selection stands gets its part here, since apply only runs when an end
  // changes.
  if (anchor_) {
    const QList<EntryText> entries = source_();
    applyTo(texts_.value(textItem), entries, range(entries));
  }
}

void TimelineSelection::unregisterText(QQuickItem* textItem) {
  if (texts_.remove(textItem) && textItem) {
    disconnect(textItem, &QObject::destroyed, this, nullptr);
    QMetaObject::invokeMethod(textItem, "deselect");
  }
}

std::optional<TimelineTextPosition> TimelineSelection::positionAt(const QPointF& scenePoint) const {
  // The text under the point, else the one nearest above or below it: a drag through the space between rows
  // or past the last text still lands somewhere sensible.
  const Registered* nearest = nullptr;
  double nearestDistance = std::numeric_limits<double>::max();
  for (const Registered& registered : texts_) {
    QQuickItem* item = registered.item;
    if (!item || !item->window() || !item->isVisible()) continue;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Only the vertical distance counts: for a box from 100 to 120, y 90 gives 10, y 110 gives 0
    // and y 135 gives 15.
    const double distance = scenePoint.y() < box.top()      ? box.top() - scenePoint.y()
                            : scenePoint.y() > box.bottom() ? scenePoint.y() - box.bottom()
                                                            : 0;
    if (distance < nearestDistance) {
      nearest = &registered;
      nearestDistance = distance;
    }
  }
  if (!nearest) return std::nullopt;
  QQuickItem* item = nearest->item;
  const QPointF local = item->mapFromScene(scenePoint);
  int position = 0;
  if (local.y() < 0) {
    position = 0;
  } else if (local.y() > item->height()) {
    position = textLength(item);
  } else {
    QMetaObject::invokeMethod(item, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, local.x()),
                              Q_ARG(qreal, local.y()));
  }
  // An item's own position becomes an entry offset: position 5 in an item that starts at 40 is
  // offset 45.
  return TimelineTextPosition{nearest->entryId, nearest->start + position};
}

QQuickItem* TimelineSelection::textItemAt(const QPointF& scenePoint) const {
  for (const Registered& registered : texts_) {
    QQuickItem* item = registered.item;
    if (item && item->window() && item->isVisible() && item->contains(item->mapFromScene(scenePoint))) return item;
  }
  return nullptr;
}

void TimelineSelection::press(QQuickItem* area, qreal x, qreal y) {
  // Both ends start equal, which counts as no selection yet but gives drag its anchor. With no
  // text to land on, both are empty and an earlier selection is dropped.
  const auto position = area ? positionAt(area->mapToScene(QPointF(x, y))) : std::nullopt;
  setSelection(position, position);
}

void TimelineSelection::drag(QQuickItem* area, qreal x, qreal y) {
  if (!anchor_ || !area) return;
  if (const auto position = positionAt(area->mapToScene(QPointF(x, y)))) setSelection(anchor_, position);
}

void TimelineSelection::selectAll() {
  const QList<EntryText> entries = source_();
  if (entries.isEmpty()) return clear();
  setSelection(TimelineTextPosition{entries.first().entryId, 0},
               TimelineTextPosition{entries.last().entryId, static_cast<int>(entries.last().text.size())});
}

void TimelineSelection::clear() { setSelection(std::nullopt, std::nullopt); }

bool TimelineSelection::hasSelection() const { return anchor_ && focus_ && *anchor_ != *focus_; }

std::optional<TimelineSelection::Range> TimelineSelection::range(const QList<EntryText>& entries) const {
  if (!anchor_ || !focus_) return std::nullopt;
  const int anchorEntry = indexOfEntry(entries, anchor_->entryId);
  const int focusEntry = indexOfEntry(entries, focus_->entryId);
  // An entry that went away (a new history) takes the selection with it.
  if (anchorEntry < 0 || focusEntry < 0) return std::nullopt;
  Range r{anchorEntry, anchor_->offset, focusEntry, focus_->offset};
  // Pairs compare by entry first, then by offset, so dragging upwards from (3, 2) to (1, 5) yields
  // the range (1, 5) to (3, 2).
  if (std::pair(r.lastEntry, r.lastOffset) < std::pair(r.firstEntry, r.firstOffset)) {
    std::swap(r.firstEntry, r.lastEntry);
    std::swap(r.firstOffset, r.lastOffset);
  }
  return r;
}

QString TimelineSelection::selectedText() const {
  const QList<EntryText> entries = source_();
  const auto r = range(entries);
  if (!r) return {};
  QStringList parts;
  for (int i = r->firstEntry; i <= r->lastEntry; ++i) {
    const QString& text = entries[i].text;
    // The text may have become shorter since the offsets were taken, hence the clamping here and
    // below. For "hello", "foo", "world" and the range (0, 3) to (2, 2), the parts are "lo", "foo"
    // and "wo".
    const int from = i == r->firstEntry ? std::clamp(r->firstOffset, 0, static_cast<int>(text.size())) : 0;
    const int to = i == r->lastEntry ? std::clamp(r->lastOffset, 0, static_cast<int>(text.size()))
                                     : static_cast<int>(text.size());
    parts.append(text.mid(from, std::max(0, to - from)));
  }
  const QString joined = parts.join(QLatin1Char('\n'));
  return joined;
}

bool TimelineSelection::copy() {
  if (!hasSelection()) return false;
  const QString text = selectedText();
  if (text.isEmpty()) return false;
  clipboard_.setText(text);
  return true;
}

void TimelineSelection::setSelection(std::optional<TimelineTextPosition> anchor,
                                     std::optional<TimelineTextPosition> focus) {
  // Drag events that stay on the same character end here, without repainting or signalling.
  if (anchor == anchor_ && focus == focus_) return;
  // Read before the ends are overwritten, so that losing a selection is signalled as well as
  // gaining or changing one; a mere press with none before is not.
  const bool had = hasSelection();
  anchor_ = std::move(anchor);
  focus_ = std::move(focus);
  apply();
  if (had || hasSelection()) emit selectionChanged();
}

void TimelineSelection::apply() {
  const QList<EntryText> entries = source_();
  const auto r = range(entries);
  for (const Registered& registered : texts_) applyTo(registered, entries, r);
}

void TimelineSelection::applyTo(const Registered& registered, const QList<EntryText>& entries,
                                const std::optional<Range>& r) const {
  QQuickItem* item = registered.item;
  if (!item) return;
  const int index = indexOfEntry(entries, registered.entryId);
  // An entry missing from the source has index -1, which lies below any firstEntry, so its item is
  // deselected.
  if (!r || index < r->firstEntry || index > r->lastEntry) {
    QMetaObject::invokeMethod(item, "deselect");
    return;
  }
  const int length = textLength(item);
  const int entryFrom = index == r->firstEntry ? r->firstOffset : 0;
  // Stands for "to the end of the entry"; halving the maximum leaves room for subtracting the
  // start without overflow.
  const int entryTo = index == r->lastEntry ? r->lastOffset : std::numeric_limits<int>::max() / 2;
  // With 10 to 50 selected in the entry, an item that starts at 40 and holds 20 characters gets 0
  // to 10. One lying wholly outside gets equal ends and is deselected.
  const int from = std::clamp(entryFrom - registered.start, 0, length);
  const int to = std::clamp(entryTo - registered.start, 0, length);
  if (from < to) {
    QMetaObject::invokeMethod(item, "select", Q_ARG(int, from), Q_ARG(int, to));
  } else {
    QMetaObject::invokeMethod(item, "deselect");
  }
}

}  // namespace dorvane
