/*
 * Turns the raw fields of a law provision into the strings and badge colours its card shows,
 * through plain functions that keep no state.
 */
#include "cards/provisions/provision_card_text.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace dorvane {

QString provisionCardTitle(const QString& factName) { return factName.isEmpty() ? u"未命名法规"_s : factName; }

QString provisionCardMetaLine(const QString& factLevel, const QString& publishDepartment, const QString& publishDate,
                              const QString& implementDate) {
  // An empty date stays empty here, so the loop below drops it instead of showing a bare 发布.
  const QString published = publishDate.isEmpty() ? QString() : publishDate + u" 发布"_s;
  const QString implemented = implementDate.isEmpty() ? QString() : implementDate + u" 实施"_s;
  QStringList parts;
  for (const QString& part : {factLevel, publishDepartment, published, implemented}) {
    // Blankness is tested on a trimmed copy, but the part keeps its own spaces when it is
    // appended.
    if (!part.trimmed().isEmpty()) parts.append(part);
  }
  return parts.join(u"  |  "_s);
}

QString provisionArticleText(const QString& factOrder, const QString& content) {
  const QString text = factOrder.isEmpty() ? content : factOrder + u": "_s + content;
  return text.trimmed().isEmpty() ? QString() : text;
}

ProvisionStateBadge provisionStateBadge(const QString& state) {
  // The comparison is exact: " 有效" with a leading space misses this line and ends in the orange
  // fallback.
  if (state == u"现行有效"_s || state == u"有效"_s) return {QColor(0x1E, 0xA2, 0x6E), QColor(0xE7, 0xF6, 0xEF)};
  if (state == u"已废止"_s) return {QColor(0xE5, 0x48, 0x4D), QColor(0xFC, 0xEB, 0xEC)};
  if (state == u"已有修订"_s || state == u"已修改"_s) return {QColor(0x4D, 0x6B, 0xFE), QColor(0xEE, 0xF1, 0xFF)};
  return {QColor(0xE2, 0x6F, 0x1F), QColor(0xFD, 0xF1, 0xE7)};
}

}  // namespace dorvane
