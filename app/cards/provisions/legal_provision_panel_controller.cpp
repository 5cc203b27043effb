/*
 * Connects the paged task search to legal provisions: the constructor sets the polling delay and
 * the rule for the last page, fetchPage() supplies the pages, and a tap becomes a signal carrying
 * what is needed to open the law.
 */
#include "cards/provisions/legal_provision_panel_controller.h"

#include <stdexcept>

#include "cards/card_services.h"
#include "cards/provisions/provision_page_fetch.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dorvane {

LegalProvisionPanelController::LegalProvisionPanelController(QObject* parent)
    : PagedTaskSearch({.pollDelay = 4s, .endRule = EndRule::kPageCount, .failureLog = u"法条检索结果加载失败"_s},
                      parent) {}

void LegalProvisionPanelController::setTaskId(const QString& taskId) {
  if (taskId == taskIdentifier()) return;
  setTaskIdentifier(taskId);
  emit taskIdChanged();
}

void LegalProvisionPanelController::openProvision(int row, bool atArticle) {
  const QVariantMap item = items()->at(row);
  if (!item.value(u"openable"_s).toBool()) return;
  // An empty article order stands for the top of the law.
  emit provisionOpened(item.value(u"factId"_s).toString(), item.value(u"factName"_s).toString(),
                       atArticle ? item.value(u"factOrder"_s).toString() : QString());
}

QCoro::Task<TaskSearchPage> LegalProvisionPanelController::fetchPage(QStringList selection, int page) {
  Request* request = services() ? services()->request() : nullptr;
  // fetchPage() is not itself a coroutine, so this is thrown by the call and not when the task is
  // awaited.
  if (!request) throw std::runtime_error("no backend client");
  return fetchProvisionPage(*request, taskIdentifier(), std::move(selection), page);
}

}  // namespace dorvane
