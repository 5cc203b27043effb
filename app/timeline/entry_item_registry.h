#pragma once

// Which item draws what the timeline refers to by key: an entry's delegate ("chat-entry-" + id), the scrolling
// area ("chat-timeline-viewport"), the active search mark ("chat-search-active-highlight": a text item and the
// position of the mark in its text). Delegates come and go as the list scrolls, so a key resolves to nothing
// while its item is not built.
#include <optional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QQuickItem;

namespace dorvane {

class EntryItemRegistry : public QObject {
  Q_OBJECT

 public:
  struct Registered {
    QQuickItem* item = nullptr;
    // A position in the item's text (a TextEdit) when the key names a place in a text; -1 for the whole item.
    int textPosition = -1;
  };

  using QObject::QObject;

  // A later registration under the same key replaces the earlier one.
  Q_INVOKABLE void registerItem(const QString& key, QQuickItem* item, int textPosition = -1);
  // Only when `item` is the one registered: a delegate that goes after its successor has registered leaves the
  // successor in place.
  Q_INVOKABLE void unregisterItem(const QString& key, QQuickItem* item);
  // None while nothing is registered or the item is gone.
  std::optional<Registered> lookup(const QString& key) const;

 private:
  struct Slot {
    QPointer<QQuickItem> item;
    int textPosition = -1;
  };
  QHash<QString, Slot> slots_;
};

}  // namespace dorvane
