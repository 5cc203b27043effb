#pragma once

// What the right sidebar does when the user acts in it: opening a card from the catalog or the history bar
// (a written-records card opens its document with the system instead), selecting and closing opened cards, and
// the resize handle's drag.
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class CardServices;

class RightSidebarController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* services READ servicesObject WRITE setServicesObject NOTIFY servicesChanged)
  // The resize handle is being dragged.
  Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

 public:
  explicit RightSidebarController(QObject* parent = nullptr);

  QObject* servicesObject() const;
  void setServicesObject(QObject* services);
  bool dragging() const { return dragging_; }

  // A card of the session (its QML map or id): a written-records card opens its document; a type without a
  // detail view does nothing; any other is opened, selected, on the result tab, with the sidebar shown.
  Q_INVOKABLE void openResultCard(const QVariant& card);
  Q_INVOKABLE void selectOpenedCard(const QVariant& card);
  // Closes the chip and selects the card that takes its place; none left brings the catalog back.
  Q_INVOKABLE void closeOpenedCard(const QVariant& card);

  Q_INVOKABLE void beginResize();
  // The handle moved `dx` pixels since the last call.
  Q_INVOKABLE void resizeBy(double dx);
  Q_INVOKABLE void endResize();

 signals:
  void servicesChanged();
  void draggingChanged();

 private:
  QPointer<CardServices> services_;
  bool dragging_ = false;
};

}  // namespace dorvane
