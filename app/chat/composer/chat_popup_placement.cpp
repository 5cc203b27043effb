/*
 * Works out where a popup box opens beside a chip. Each resolver picks the side, sizes the box,
 * then shifts it sideways and adjusts the gap to respect an 8 px margin at the window edges. The
 * results are offsets from the chip, so topLeft must be given the same chip rectangle to turn them
 * into a corner. The QML class runs both steps and packs the outcome into a map.
 */
#include "chat/composer/chat_popup_placement.h"

#include <algorithm>

#include <QVariantMap>

namespace dorvane {
namespace {

constexpr double kMargin = 8;
constexpr double kFlyoutSlot = 254;  // the flyout's width and the 8 px between it and the list

}  // namespace

QPointF ChipAnchoredPlacement::topLeft(const QRectF& chip, double height) const {
  // Above the chip, gap places the popup's bottom edge, so the height is subtracted to reach the
  // top.
  if (above) return {chip.x() + shift, chip.y() + gap - height};
  return {chip.x() + shift, chip.y() + chip.height() + gap};
}

ChipAnchoredPlacement resolveChipAnchoredPlacement(const QRectF& chip, const QSizeF& window, double popupWidth,
                                                   double desiredHeight) {
  const double x = chip.x(), y = chip.y(), h = chip.height();
  const double W = window.width(), H = window.height(), D = desiredHeight;
  const double spaceAbove = std::max(y - kMargin, 0.0);
  const double spaceBelow = std::max(H - y - h - kMargin, 0.0);
  ChipAnchoredPlacement p;
  // A tie goes above. With y 100, h 30, H 400 and D 500 there is 92 above and 262 below, so it
  // opens below with maxHeight 254 and ends at 392, exactly on the margin.
  p.above = spaceAbove >= D + kMargin || spaceAbove >= spaceBelow;
  // The floor of 120 can exceed the room on that side; the gap correction below then slides the
  // popup over the chip. A smaller desired height is still kept as it is.
  p.maxHeight = std::min(D, std::max((p.above ? spaceAbove : spaceBelow) - kMargin, 120.0));
  p.gap = p.above ? -kMargin : kMargin;
  if (x + popupWidth > W - kMargin) p.shift = W - kMargin - x - popupWidth;
  // Runs after the right-edge correction, so a popup too wide for the window lines up with the
  // left margin.
  if (x + p.shift < kMargin) p.shift = kMargin - x;
  if (!p.above) {
    const double excess = y + h + p.gap + p.maxHeight - (H - kMargin);
    if (excess > 0) p.gap -= excess;
  } else {
    // With y 60 and maxHeight 120 the top would be at -68, so the shortfall is 76, gap becomes 68
    // and the top lands at 8.
    const double shortfall = kMargin - (y + p.gap - p.maxHeight);
    if (shortfall > 0) p.gap += shortfall;
  }
  return p;
}

QPointF ModelMenuPlacement::topLeft(const QRectF& chip) const {
  if (above) return {chip.x() + shift, chip.y() + gap - boxHeight};
  return {chip.x() + shift, chip.y() + chip.height() + gap};
}

double modelFlyoutHeight(bool thinkingOn, int intensityLevels) {
  return thinkingOn && intensityLevels > 0 ? 127 + 32.0 * intensityLevels : 84;
}

// Seven options give 288; eight would give 328 and are capped at 320.
double modelListHeight(int optionCount) { return std::min(40.0 * std::max(optionCount, 1) - 8 + 16, 320.0); }

double modelListWidth(double chipWidth) { return chipWidth <= 0 ? 220 : std::clamp(chipWidth, 220.0, 280.0); }

ModelMenuPlacement resolveModelMenuPlacement(const QRectF& chip, const QSizeF& window, double listWidth,
                                             double listHeight, int hoveredIndex, double flyoutHeight) {
  const double x = chip.x(), y = chip.y(), h = chip.height();
  const double W = window.width(), H = window.height(), L = listWidth, Hl = listHeight;
  const bool hasFlyout = flyoutHeight >= 0;
  const double F = flyoutHeight;
  const double rowOffset = hoveredIndex >= 0 ? 40.0 * hoveredIndex + 8 : 0;
  ModelMenuPlacement p;
  double flyoutOffset = 0;
  const bool flyoutTaller = hasFlyout && F >= Hl;
  if (!hasFlyout) {
    p.boxHeight = Hl;
  } else if (flyoutTaller) {
    p.boxHeight = F;
  } else {
    p.boxHeight = Hl;
    // Lines the flyout up with the hovered row without passing the list's bottom: for a list of
    // 288, a flyout of 84 and index 6, the row offset 248 becomes 204. This branch has F < Hl, so
    // the clamp's bounds are in order.
    flyoutOffset = std::clamp(rowOffset, 0.0, Hl - F);
  }
  const double B = p.boxHeight;
  p.above = y >= B + kMargin || y >= H - y - h;
  p.flyoutTop = flyoutTaller ? 0 : flyoutOffset + (p.above ? B - Hl : 0);
  // The flyout goes left only when the right side lacks room and the left has a full slot.
  // Otherwise it stays right and the whole box is pulled in below.
  p.flyoutLeft = hasFlyout && x + L + kMargin + kModelFlyoutWidth > W - kMargin && x - kMargin >= kFlyoutSlot;
  // Moves the box, not the list: listLeft adds the same 254 back, so the list stays at the chip's
  // x until an edge correction applies.
  p.shift = p.flyoutLeft ? -kFlyoutSlot : 0;
  p.boxWidth = hasFlyout ? L + kFlyoutSlot : L;
  const double excess = x + p.shift + p.boxWidth - (W - kMargin);
  if (excess > 0) p.shift -= excess;
  if (x + p.shift < kMargin) p.shift = kMargin - x;
  p.gap = p.above ? -kMargin : kMargin;
  if (!p.above) {
    const double over = y + h + p.gap + B - (H - kMargin);
    if (over > 0) p.gap -= over;
  } else {
    const double shortfall = kMargin - (y + p.gap - B);
    if (shortfall > 0) p.gap += shortfall;
  }
  p.listLeft = p.flyoutLeft ? kFlyoutSlot : 0;
  p.flyoutLeft_ = p.flyoutLeft ? 0 : L + kMargin;
  return p;
}

bool imagePreviewOpensAbove(bool chipLaidOut, double chipTopInArea, double chipHeight, double areaHeight) {
  if (!chipLaidOut) return true;
  const double below = areaHeight - chipHeight - chipTopInArea;
  return chipTopInArea >= 192 || chipTopInArea >= below;
}

QVariantMap ChatPopupPlacement::chipPopup(QRectF chip, QSizeF window, double popupWidth, double desiredHeight,
                                          double height) const {
  const ChipAnchoredPlacement p = resolveChipAnchoredPlacement(chip, window, popupWidth, desiredHeight);
  // Uses the actual height, so that a popup shorter than maxHeight still sits next to the chip
  // when it opens above.
  const QPointF at = p.topLeft(chip, std::min(height, p.maxHeight));
  return {{"x", at.x()}, {"y", at.y()}, {"maxHeight", p.maxHeight}, {"above", p.above}};
}

QVariantMap ChatPopupPlacement::modelMenu(QRectF chip, QSizeF window, double listWidth, double listHeight,
                                          int hoveredIndex, double flyoutHeight) const {
  const ModelMenuPlacement p = resolveModelMenuPlacement(chip, window, listWidth, listHeight, hoveredIndex, flyoutHeight);
  const QPointF at = p.topLeft(chip);
  // The map's "flyoutLeft" is the side flag; the flyout's horizontal offset within the box,
  // flyoutLeft_, goes out as "flyoutX".
  return {{"x", at.x()},          {"y", at.y()},           {"width", p.boxWidth},       {"height", p.boxHeight},
          {"above", p.above},     {"flyoutLeft", p.flyoutLeft}, {"flyoutTop", p.flyoutTop}, {"listLeft", p.listLeft},
          {"flyoutX", p.flyoutLeft_}};
}

}  // namespace dorvane
