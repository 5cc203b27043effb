/*
 * Builds the title and the meta line of a case from its raw fields.
 */
#include "cards/case_search/case_card_text.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace dorvane {

QString caseCardTitle(const QString& caseName) { return caseName.isEmpty() ? u"未命名案例"_s : caseName; }

QString caseCardMetaLine(const QString& courtName, const QString& caseId, const QString& judgeDate) {
  QStringList parts;
  for (const QString& part : {courtName, caseId, judgeDate}) {
    // Trimming only decides whether a part counts; a kept part retains its own blanks.
    if (!part.trimmed().isEmpty()) parts.append(part);
  }
  return parts.join(u"  ·  "_s);
}

}  // namespace dorvane
