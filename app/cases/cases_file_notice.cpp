/*
 * Builds the texts about an unreadable cases file; the refusal is empty for every load state
 * except Failed, so the notifier tests isEmpty().
 */
#include "cases/cases_file_notice.h"

#include "cases/case_holders.h"

namespace dorvane {

using namespace Qt::StringLiterals;

QString casesFileUnreadableNotice(const QString& filePath) {
  return u"案件文件无法读取，已原样保留：%1。请修复或移走该文件后重新启动应用。"_s.arg(filePath);
}

QString caseCreationRefusal(const CaseHolders& cases) {
  if (cases.loadState() != CasesLoadState::Failed) return QString();
  return u"无法新建案件：案件文件无法读取（%1）"_s.arg(cases.loadFailedFile());
}

}  // namespace dorvane
