/*
 * Sizes the guide card and its video by plain arithmetic on text heights that the caller has
 * measured with textHeight() beforehand.
 */
#include "account/onboarding/newbie_guide_layout.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <algorithm>

namespace dorvane {

NewbieGuideLayout NewbieGuideLayout::compute(double areaWidth, double areaHeight, double ratio, double titleHeight,
                                             double bodyHeight) {
  NewbieGuideLayout layout;
  layout.maxWidth = std::min(608.0, areaWidth - 48);
  layout.maxHeight = std::max(320.0, areaHeight - 112);
  const double videoRatio = ratio > 0 ? ratio : kDefaultRatio;
  const double room = layout.maxHeight - textPartHeight(titleHeight, bodyHeight);
  const double naturalHeight = layout.maxWidth / videoRatio;
  // In a 1180 × 500 area at ratio 152/87 with text heights 24 and 48, room is 388 − 180 = 208,
  // less than the natural 348, so the video shrinks to about 363 × 208. With no room left it keeps
  // the full width.
  if (room > 0 && room < naturalHeight) {
    layout.video = QSizeF(room * videoRatio, room);
  } else {
    layout.video = QSizeF(layout.maxWidth, naturalHeight);
  }
  return layout;
}

double NewbieGuideLayout::textHeight(const QString& text, double width) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(16);
  QTextLayout textLayout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  textLayout.setTextOption(option);
  int lines = 0;
  textLayout.beginLayout();
  for (QTextLine line = textLayout.createLine(); line.isValid(); line = textLayout.createLine()) {
    // A narrow area can make the width negative, hence the floor of 1.
    line.setLineWidth(std::max(1.0, width));
    ++lines;
  }
  textLayout.endLayout();
  // Counts at least one line, so the result is never below 24; two lines give 48.
  return std::max(1, lines) * 16 * 1.5;
}

}  // namespace dorvane
