#pragma once

// A rounded rectangle outlined with dashes: starting where the outline starts, a dash of `dashLength`, a gap of
// `gapLength`, again and again, the last dash cut where the outline ends. The outline is inset by half a pixel
// so that a 1-pixel stroke lies inside the item. It repaints only when one of its values changes.
#include <optional>

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class DashedFrameItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY frameChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY frameChanged)
  Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY frameChanged)
  Q_PROPERTY(qreal dashLength READ dashLength WRITE setDashLength NOTIFY frameChanged)
  Q_PROPERTY(qreal gapLength READ gapLength WRITE setGapLength NOTIFY frameChanged)

 public:
  explicit DashedFrameItem(QQuickItem* parent = nullptr);

  // The outline for an area of this size; none when the width or height is not positive.
  static std::optional<QRectF> outlineRect(const QSizeF& size);
  // The dashes along the rounded outline of `size`, as one path of line pieces; empty for an empty area.
  static QPainterPath dashes(const QSizeF& size, qreal radius, qreal dashLength, qreal gapLength);

  QColor color() const { return color_; }
  qreal radius() const { return radius_; }
  qreal strokeWidth() const { return strokeWidth_; }
  qreal dashLength() const { return dashLength_; }
  qreal gapLength() const { return gapLength_; }
  void setColor(const QColor& color);
  void setRadius(qreal radius);
  void setStrokeWidth(qreal width);
  void setDashLength(qreal length);
  void setGapLength(qreal length);

  void paint(QPainter* painter) override;

 signals:
  void frameChanged();

 private:
  template <typename T>
  void assign(T& field, const T& value);

  QColor color_ = QColor(0, 0, 0, 38);
  qreal radius_ = 24;
  qreal strokeWidth_ = 1;
  qreal dashLength_ = 6;
  qreal gapLength_ = 4;
};

}  // namespace dorvane
