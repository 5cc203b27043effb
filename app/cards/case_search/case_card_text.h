#pragma once

// The texts of one case in the case-search list.
#include <QString>

namespace dorvane {

// The case's name, or "未命名案例" when it has none.
QString caseCardTitle(const QString& caseName);
// Court, case identifier and judgement date, blank ones left out, joined by "  ·  "; empty when all are blank.
QString caseCardMetaLine(const QString& courtName, const QString& caseId, const QString& judgeDate);

}  // namespace dorvane
