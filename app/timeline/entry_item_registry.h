#pragma once

// Where the timeline's entry views are on screen: entry id -> the entry's item while its delegate exists, and
// the entry's text items (the TextEdits whose positions the search marks and the selection need). The scroll
// coordination and the search look items up here instead of holding keys to widgets.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace dorvane {

class EntryItemRegistry : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  using QObject::QObject;

  // A delegate registers when it is completed and unregisters when it goes; an item that is no longer the one
  // registered for the id unregisters nothing.
  Q_INVOKABLE void registerItem(const QString& entryId, QQuickItem* item);
  Q_INVOKABLE void unregisterItem(const QString& entryId, QQuickItem* item);
  Q_INVOKABLE QQuickItem* itemFor(const QString& entryId) const;

  Q_INVOKABLE void registerTextItem(const QString& entryId, QQuickItem* item);
  Q_INVOKABLE void unregisterTextItem(const QString& entryId, QQuickItem* item);
  // The entry's text items from top to bottom.
  Q_INVOKABLE QList<QQuickItem*> textItemsFor(const QString& entryId) const;

  QList<QString> entryIds() const { return items_.keys(); }

 signals:
  void itemRegistered(const QString& entryId);
  void itemUnregistered(const QString& entryId);

 private:
  QHash<QString, QPointer<QQuickItem>> items_;
  QHash<QString, QList<QPointer<QQuickItem>>> textItems_;
};

}  // namespace dorvane
