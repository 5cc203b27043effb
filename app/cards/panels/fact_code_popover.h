#pragma once

// How the popover of a fact-code chip is placed and what its card says, from the article's summary the backend
// gave (the keys of FactHoverInfo: factName, factCnOrder, content, state, factLevel, publishDepartment,
// publishDate, implementDate).
#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace dorvane {

inline constexpr double kFactPopoverWidth = 360;
inline constexpr double kFactPopoverMargin = 16;   // kept free at the window's right edge
inline constexpr double kFactPopoverMinLeft = 8;
inline constexpr double kFactPopoverGap = 8;       // between the chip and the popover
inline constexpr double kFactPopoverRoomBelow = 268;

struct FactPopoverPlacement {
  double x = 0;
  double y = 0;  // the top edge
  bool opensUp = false;
  bool operator==(const FactPopoverPlacement&) const = default;
};

// In window coordinates: under the chip when at least 268 pixels are left below it, else above it; the left edge
// at the chip's, kept 16 pixels from the right edge and then at least 8 from the left one.
FactPopoverPlacement placeFactPopover(const QRectF& chip, const QSizeF& window, double popoverHeight);

struct FactStateBadgeColors {
  QColor text;
  QColor background;
  bool operator==(const FactStateBadgeColors&) const = default;
};
FactStateBadgeColors factStateBadgeColors(const QString& state);

// The card's texts.
QString factPopoverTitle(const QVariantMap& info);          // the law's name, or "未命名法规"
QStringList factPopoverMetaItems(const QVariantMap& info);  // level, department, "<date> 发布": those given
QString factPopoverImplementLine(const QVariantMap& info);  // "<date> 实施", or empty
QString factPopoverArticleText(const QVariantMap& info);    // "<number>：<content>", or "暂无条文内容"
// The line shown without a summary.
QString factPopoverMissingText(bool failed);

}  // namespace dorvane
