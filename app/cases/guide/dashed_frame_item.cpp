/*
 * Draws a dashed rounded frame by computing the dashes as geometry instead of using a dashed pen.
 * paint() takes the path from dashes(), which walks along the outline from outlineRect(), and
 * strokes it with a solid pen. The setters share assign(), which signals and schedules a repaint.
 */
#include "cases/guide/dashed_frame_item.h"

#include <algorithm>

#include <QPainter>
#include <QPen>

namespace dorvane {

DashedFrameItem::DashedFrameItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

std::optional<QRectF> DashedFrameItem::outlineRect(const QSizeF& size) {
  // Written as negated comparisons so that a NaN size counts as empty too.
  if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
  return QRectF(QPointF(0.5, 0.5), QPointF(size.width() - 0.5, size.height() - 0.5));
}

QPainterPath DashedFrameItem::dashes(const QSizeF& size, qreal radius, qreal dashLength, qreal gapLength) {
  QPainterPath result;
  const std::optional<QRectF> rect = outlineRect(size);
  // A dash length of zero with no gap would make the step below zero, and the loop would never
  // end.
  if (!rect || !(dashLength > 0)) return result;
  QPainterPath outline;
  outline.addRoundedRect(*rect, radius, radius);
  const qreal total = outline.length();
  // A negative gap counts as none, so the step is never shorter than a dash.
  const qreal step = dashLength + std::max<qreal>(0, gapLength);
  // Each dash is drawn as a polyline through points along the outline, a pixel apart, so that the corners bend.
  for (qreal start = 0; start < total; start += step) {
    // A 12 x 12 area without corners has an outline of 44; with 6 and 4 the fifth dash starts at
    // 40 and ends at 44 instead of 46.
    const qreal end = std::min(total, start + dashLength);
    result.moveTo(outline.pointAtPercent(outline.percentAtLength(start)));
    // The exit comes after lineTo so that the exact end is drawn: a dash of 2.5 gets points at 1,
    // 2 and 2.5.
    for (qreal at = std::min(end, start + 1); ; at = std::min(end, at + 1)) {
      result.lineTo(outline.pointAtPercent(outline.percentAtLength(at)));
      if (at >= end) break;
    }
  }
  return result;
}

template <typename T>
void DashedFrameItem::assign(T& field, const T& value) {
  if (field == value) return;
  field = value;
  emit frameChanged();
  update();
}

void DashedFrameItem::setColor(const QColor& color) { assign(color_, color); }
void DashedFrameItem::setRadius(qreal radius) { assign(radius_, radius); }
void DashedFrameItem::setStrokeWidth(qreal width) { assign(strokeWidth_, width); }
void DashedFrameItem::setDashLength(qreal length) { assign(dashLength_, length); }
void DashedFrameItem::setGapLength(qreal length) { assign(gapLength_, length); }

void DashedFrameItem::paint(QPainter* painter) {
  const QPainterPath path = dashes(size(), radius_, dashLength_, gapLength_);
  if (path.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  QPen pen(color_, strokeWidth_);
  // Qt's default square cap would add half the stroke width at both ends: with a width of 1, a
  // dash of 6 would look like 7 and a gap of 4 like 3.
  pen.setCapStyle(Qt::FlatCap);
  painter->strokePath(path, pen);
}

}  // namespace dorvane
