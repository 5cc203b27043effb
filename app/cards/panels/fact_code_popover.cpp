/*
 * Works out where a citation's popover goes, and turns the article's summary into badge colours
 * and card texts. The functions keep no state and depend on their arguments and the header's
 * constants. The texts are read through factInfoText(), so a missing key, a null and a blank value
 * all count as not given, and are then left out or replaced by a fixed text.
 */
#include "cards/panels/fact_code_popover.h"

#include <algorithm>

namespace dorvane {
namespace {

QString factInfoText(const QVariantMap& info, const char* key) {
  return info.value(QString::fromLatin1(key)).toString().trimmed();
}

}  // namespace

FactPopoverPlacement placeFactPopover(const QRectF& chip, const QSizeF& window, double popoverHeight) {
  FactPopoverPlacement out;
  // The left minimum is applied last and so wins in a narrow window: 300 wide gives 300 - 360 - 16
  // = -76, and x becomes 8.
  out.x = std::max(kFactPopoverMinLeft,
                   std::min(chip.left(), window.width() - kFactPopoverWidth - kFactPopoverMargin));
  // Strictly less: a chip ending at 532 in an 800-high window leaves exactly 268 and opens down,
  // one ending at 533 opens up.
  out.opensUp = window.height() - chip.bottom() < kFactPopoverRoomBelow;
  out.y = out.opensUp ? chip.top() - kFactPopoverGap - popoverHeight : chip.bottom() + kFactPopoverGap;
  return out;
}

// The whole trimmed text must match; any other state, an empty one included, gets the last pair.
FactStateBadgeColors factStateBadgeColors(const QString& state) {
  const QString s = state.trimmed();
  if (s == u"现行有效" || s == u"有效") return {QColor(0x00, 0xB8, 0x7A), QColor(0xDF, 0xF7, 0xEB)};
  if (s == u"已废止") return {QColor(0xFF, 0x33, 0x25), QColor(0xFF, 0xF3, 0xF0)};
  if (s == u"已有修订" || s == u"已修改") return {QColor(0x3F, 0x59, 0xFF), QColor(0xF0, 0xF4, 0xFF)};
  return {QColor(0xFF, 0x91, 0x00), QColor(0xFF, 0xF8, 0xE6)};
}

QString factPopoverTitle(const QVariantMap& info) {
  const QString name = factInfoText(info, "factName");
  return name.isEmpty() ? QStringLiteral("未命名法规") : name;
}

QStringList factPopoverMetaItems(const QVariantMap& info) {
  QStringList items;
  for (const char* key : {"factLevel", "publishDepartment"}) {
    const QString text = factInfoText(info, key);
    if (!text.isEmpty()) items << text;
  }
  const QString published = factInfoText(info, "publishDate");
  if (!published.isEmpty()) items << published + QStringLiteral(" 发布");
  return items;
}

QString factPopoverImplementLine(const QVariantMap& info) {
  const QString date = factInfoText(info, "implementDate");
  return date.isEmpty() ? QString() : date + QStringLiteral(" 实施");
}

QString factPopoverArticleText(const QVariantMap& info) {
  QStringList parts;
  for (const char* key : {"factCnOrder", "content"}) {
    const QString text = factInfoText(info, key);
    if (!text.isEmpty()) parts << text;
  }
  return parts.isEmpty() ? QStringLiteral("暂无条文内容") : parts.join(QStringLiteral("："));
}

QString factPopoverMissingText(bool failed) {
  return failed ? QStringLiteral("法条信息获取失败") : QStringLiteral("暂无法条信息");
}

}  // namespace dorvane
