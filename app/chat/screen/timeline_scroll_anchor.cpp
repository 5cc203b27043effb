#include "chat/screen/timeline_scroll_anchor.h"

#include <algorithm>
#include <cmath>

#include <QMetaObject>
#include <QQuickItem>

#include "timeline/chat_timeline_model.h"
#include "timeline/entry_item_registry.h"
#include "timeline/timeline_keys.h"

namespace dorvane {
namespace {

// ListView.Beginning: the row's top at the viewport's top.
constexpr int kPositionAtBeginning = 0;
// Less than a pixel off is in place: a move would only redraw.
constexpr double kTolerance = 0.5;

// The timeline's list while it has a size.
QQuickItem* sizedList(const EntryItemRegistry& registry) {
  const auto viewport = registry.lookup(timelineViewportKey());
  return viewport && viewport->item && viewport->item->height() > 0 ? viewport->item : nullptr;
}

// The entry's item in the list's coordinates (the viewport's top at 0), while it is built and has a height.
// Measured whether or not the screen is visible: a screen that is being hidden is measured too.
std::optional<QRectF> entryBox(const EntryItemRegistry& registry, QQuickItem* list, const QString& entryId) {
  const auto entry = registry.lookup(timelineEntryKey(entryId));
  if (!entry || !entry->item || entry->item->height() <= 0) return std::nullopt;
  QQuickItem* item = entry->item;
  return item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
}

double number(QQuickItem* list, const char* property) { return list->property(property).toDouble(); }

// Lays out, children first, a part of the list: positioners place their items at the next polish otherwise.
void polishTree(QQuickItem* item) {
  for (QQuickItem* child : item->childItems()) polishTree(child);
  item->ensurePolished();
}

// The list's row that holds `item`.
QQuickItem* rowOf(QQuickItem* list, QQuickItem* item) {
  auto* content = list->property("contentItem").value<QQuickItem*>();
  while (item && item->parentItem() != content) item = item->parentItem();
  return item;
}

// Moves the list's content by `delta` pixels, within its range.
void scrollBy(QQuickItem* list, double delta) {
  const double first = number(list, "originY") - number(list, "topMargin");
  const double extent = std::max(0.0, number(list, "contentHeight") + number(list, "topMargin") +
                                          number(list, "bottomMargin") - list->height());
  list->setProperty("contentY", std::clamp(number(list, "contentY") + delta, first, first + extent));
}

}  // namespace

std::optional<TimelineScrollAnchor> captureTimelineScrollAnchor(const ChatTimelineModel& timeline,
                                                                const EntryItemRegistry& registry) {
  QQuickItem* list = sizedList(registry);
  if (!list) return std::nullopt;
  for (int row = 0; row < timeline.rowCount(); ++row) {
    for (const ChatEntryPtr& entry : timeline.blockAt(row).allEntries()) {
      const auto box = entryBox(registry, list, entry->id);
      if (box && box->bottom() > 0) return TimelineScrollAnchor{entry->id, -box->top()};
    }
  }
  return std::nullopt;
}

std::optional<double> restoreTimelineScrollAnchor(const TimelineScrollAnchor& anchor, const ChatTimelineModel& timeline,
                                                  const EntryItemRegistry& registry) {
  QQuickItem* list = sizedList(registry);
  if (!list) return std::nullopt;
  const int row = timeline.rowOfEntry(anchor.entryId);
  if (row < 0) {
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    return number(list, "contentY");
  }
  std::optional<QRectF> box = entryBox(registry, list, anchor.entryId);
  if (!box) {
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, kPositionAtBeginning));
    // A list that was already there builds its rows at its next polish.
    list->ensurePolished();
    // A row just made lays its entries out at the next polish; the place of the entry in it is needed now, so
    // the row is laid out at once and put at the top again with its real height.
    const auto entry = registry.lookup(timelineEntryKey(anchor.entryId));
    QQuickItem* made = entry ? rowOf(list, entry->item) : nullptr;
    if (!made) return std::nullopt;
    polishTree(made);
    list->ensurePolished();
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, kPositionAtBeginning));
    box = entryBox(registry, list, anchor.entryId);
    if (!box) return std::nullopt;
  }
  const double drift = box->top() + anchor.offset;
  if (std::abs(drift) > kTolerance) scrollBy(list, drift);
  return number(list, "contentY");
}

std::optional<double> timelineContentY(const EntryItemRegistry& registry) {
  QQuickItem* list = sizedList(registry);
  return list ? std::optional<double>(number(list, "contentY")) : std::nullopt;
}

}  // namespace dorvane
