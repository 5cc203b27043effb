#pragma once

// Which item draws what the timeline refers to by key: an entry's delegate, the scrolling area
// ("chat-timeline-viewport"), the active search mark ("chat-search-active-highlight": a text item and the position
// of the mark in its text), and each entry's text items (the TextEdits the search marks and the selection need).
// Delegates come and go as the list scrolls, so a key resolves to nothing while its item is not built; the scroll
// coordination and the search look items up here instead of holding keys to widgets.
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

namespace dorvane {

class EntryItemRegistry : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  struct Registered {
    QQuickItem* item = nullptr;
    // A position in the item's text (a TextEdit) when the key names a place in a text; -1 for the whole item.
    int textPosition = -1;
  };

  using QObject::QObject;

  // A delegate registers when it is completed and unregisters when it goes. A later registration under the same
  // key replaces the earlier one; an item that is no longer the one registered unregisters nothing, so a
  // delegate that goes after its successor has registered leaves the successor in place.
  Q_INVOKABLE void registerItem(const QString& key, QQuickItem* item, int textPosition = -1);
  Q_INVOKABLE void unregisterItem(const QString& key, QQuickItem* item);
  Q_INVOKABLE QQuickItem* itemFor(const QString& key) const;
  // None while nothing is registered or the item is gone.
  std::optional<Registered> lookup(const QString& key) const;

  Q_INVOKABLE void registerTextItem(const QString& entryId, QQuickItem* item);
  Q_INVOKABLE void unregisterTextItem(const QString& entryId, QQuickItem* item);
  // The entry's text items from top to bottom.
  Q_INVOKABLE QList<QQuickItem*> textItemsFor(const QString& entryId) const;

  QList<QString> keys() const { return slots_.keys(); }

 private:
  struct Slot {
    QPointer<QQuickItem> item;
    int textPosition = -1;
  };
  QHash<QString, Slot> slots_;
  QHash<QString, QList<QPointer<QQuickItem>>> textItems_;
};

}  // namespace dorvane
