#pragma once

// The right sidebar's rules as QML calls them: the detail panel's body, the history bar's scrolling and the
// resize handle's width.
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class CardSidebarRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // {"source": the type panel's URL (empty: no detail view), "properties": what it is handed}.
  Q_INVOKABLE QVariantMap detailBody(const QString& cardType, const QVariant& detail) const;
  // The wheel's movement in pixels, with the desktop's lines per notch.
  Q_INVOKABLE double wheelPixels(QPointF pixelDelta, QPoint angleDelta) const;
  Q_INVOKABLE double pageTarget(double offset, double viewWidth, double maxOffset, bool forward) const;
  Q_INVOKABLE bool canScrollLeft(double offset, double maxOffset) const;
  Q_INVOKABLE bool canScrollRight(double offset, double maxOffset) const;
  Q_INVOKABLE double resizedWidth(double width, double dx) const;
};

}  // namespace dorvane
