/*
 * Passes QML's calls on to the sidebar's free functions and keeps no state of its own; the one
 * input it adds is the desktop's wheel setting.
 */
#include "cards/sidebar/card_sidebar_rules.h"

#include <QGuiApplication>
#include <QStyleHints>

#include "cards/sidebar/history_bar_scroll.h"
#include "cards/sidebar/result_card_detail_body.h"
#include "cards/sidebar/sidebar_width.h"

namespace dorvane {

QVariantMap CardSidebarRules::detailBody(const QString& cardType, const QVariant& detail) const {
  ResultCardDetailBody body = resultCardDetailBody(cardType, detail);
  return {{QStringLiteral("source"), body.source}, {QStringLiteral("properties"), body.properties}};
}

double CardSidebarRules::wheelPixels(QPointF pixelDelta, QPoint angleDelta) const {
  // The setting is read on each call, so a change applies to the next event. With 3 lines a notch,
  // an angle of -120 gives 120 / 120 * 3 * 20 = 60 pixels towards the end.
  return historyBarWheelPixels(pixelDelta, angleDelta, QGuiApplication::styleHints()->wheelScrollLines());
}

double CardSidebarRules::pageTarget(double offset, double viewWidth, double maxOffset, bool forward) const {
  return historyBarPageTarget(offset, viewWidth, maxOffset, forward);
}

bool CardSidebarRules::canScrollLeft(double offset, double maxOffset) const {
  return historyBarArrows(offset, maxOffset).left;
}

bool CardSidebarRules::canScrollRight(double offset, double maxOffset) const {
  // With a largest offset of 100, the right end counts as reached from 99 on.
  return historyBarArrows(offset, maxOffset).right;
}

double CardSidebarRules::resizedWidth(double width, double dx) const { return resizedSidebarWidth(width, dx); }

}  // namespace dorvane
