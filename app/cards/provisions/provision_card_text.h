#pragma once

// The texts and colours of one provision in the legal-provision list.
#include <QColor>
#include <QString>

namespace dorvane {

// The law's name, or "未命名法规" when it has none.
QString provisionCardTitle(const QString& factName);
// Rank, publishing department, "<date> 发布" and "<date> 实施", blank parts left out, joined by "  |  ".
QString provisionCardMetaLine(const QString& factLevel, const QString& publishDepartment, const QString& publishDate,
                              const QString& implementDate);
// "<article>: <content>", or the content alone without an article number; empty when the result is blank.
QString provisionArticleText(const QString& factOrder, const QString& content);

// The badge of a law's validity.
struct ProvisionStateBadge {
  QColor text;
  QColor background;
};
ProvisionStateBadge provisionStateBadge(const QString& state);

}  // namespace dorvane
