#pragma once

// Where the configuration bar's popups and the attachment preview open: pure functions of the window size and
// the anchor's rectangle, so the rules are tested at every window edge. QML places the popup at `topLeft`.
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <qqmlintegration.h>

namespace dorvane {

struct ChipAnchoredPlacement {
  bool above = false;
  double maxHeight = 0;
  double shift = 0;  // horizontal, from the chip's left edge
  double gap = 0;    // vertical, from the chip's top (above) or bottom (below) edge
  // The popup's top-left corner in window coordinates for a popup of `height` (at most maxHeight).
  QPointF topLeft(const QRectF& chip, double height) const;
  bool operator==(const ChipAnchoredPlacement&) const = default;
};

// The expert and working-folder popups. `chip`: its rectangle in the window (all zero when not laid out).
ChipAnchoredPlacement resolveChipAnchoredPlacement(const QRectF& chip, const QSizeF& window, double popupWidth,
                                                   double desiredHeight);

struct ModelMenuPlacement {
  bool above = false;
  bool flyoutLeft = false;
  double shift = 0;
  double gap = 0;
  double boxWidth = 0;
  double boxHeight = 0;
  double flyoutTop = 0;  // within the box
  double listLeft = 0;   // within the box
  double flyoutLeft_ = 0;
  QPointF topLeft(const QRectF& chip) const;
  bool operator==(const ModelMenuPlacement&) const = default;
};

inline constexpr double kModelFlyoutWidth = 246;

// The flyout's estimated height: 84, or 127 + 32 per intensity level when thinking is on and there are levels.
double modelFlyoutHeight(bool thinkingOn, int intensityLevels);
// The model list's height for n options (n counted as 1 when none), at most 320.
double modelListHeight(int optionCount);
// The list's width: the chip's width clamped to 220 … 280 (220 when not laid out).
double modelListWidth(double chipWidth);

// `hoveredIndex`: the hovered model's index among the options, -1 when none; `flyoutHeight` < 0: no flyout.
ModelMenuPlacement resolveModelMenuPlacement(const QRectF& chip, const QSizeF& window, double listWidth,
                                             double listHeight, int hoveredIndex, double flyoutHeight);

// The image preview opens above its chip when the chip is at least 192 px below the area's top or has at
// least as much room above as below; a chip not laid out yet previews above.
bool imagePreviewOpensAbove(bool chipLaidOut, double chipTopInArea, double chipHeight, double areaHeight);

// The same rules for QML, answering plain maps.
class ChatPopupPlacement : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // {x, y, maxHeight, above}
  Q_INVOKABLE QVariantMap chipPopup(QRectF chip, QSizeF window, double popupWidth, double desiredHeight,
                                    double height) const;
  // {x, y, width, height, above, flyoutLeft, flyoutTop, listLeft, flyoutX}
  Q_INVOKABLE QVariantMap modelMenu(QRectF chip, QSizeF window, double listWidth, double listHeight,
                                    int hoveredIndex, double flyoutHeight) const;
  Q_INVOKABLE double modelListWidth(double chipWidth) const { return dorvane::modelListWidth(chipWidth); }
  Q_INVOKABLE double modelListHeight(int optionCount) const { return dorvane::modelListHeight(optionCount); }
  Q_INVOKABLE bool previewAbove(bool laidOut, double chipTop, double chipHeight, double areaHeight) const {
    return imagePreviewOpensAbove(laidOut, chipTop, chipHeight, areaHeight);
  }
};

}  // namespace dorvane
