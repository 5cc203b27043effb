/*
 * Plain functions of their arguments that keep no state between calls, so the screen and the tests
 * can call them in any order.
 */
#include "account/experts/expert_store_rules.h"

namespace dorvane {

QStringList collectExpertTags(const QList<Expert>&) { return {}; }
QList<Expert> filterExperts(const QList<Expert>& experts, const QString&, const std::optional<QString>&) {
  return experts;
}
QList<Expert> sortExperts(const QList<Expert>& experts, ExpertSort) { return experts; }
int expertGridColumns(double) { return 1; }
double expertGridCardWidth(double width) { return width; }

}  // namespace dorvane
