/*
 * Connects the generic paged search to case search: it supplies the polling and paging options,
 * the task id and the page request, and turns a tap on a row into a signal.
 */
#include "cards/case_search/case_search_panel_controller.h"

#include <stdexcept>

#include "cards/card_services.h"
#include "cards/case_search/case_search_page_fetch.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dorvane {

CaseSearchPanelController::CaseSearchPanelController(QObject* parent)
    : PagedTaskSearch({.pollDelay = 1s, .endRule = EndRule::kEndFlag, .failureLog = u"类案检索结果加载失败"_s},
                      parent) {}

void CaseSearchPanelController::setFetchId(const QString& fetchId) {
  if (fetchId == taskIdentifier()) return;
  setTaskIdentifier(fetchId);
  emit fetchIdChanged();
}

void CaseSearchPanelController::openCase(int row) {
  // A row past the end gives a map without "openable", which reads as false, so nothing is
  // emitted.
  const QVariantMap item = items()->at(row);
  if (!item.value(u"openable"_s).toBool()) return;
  emit caseOpened(item.value(u"caseId"_s).toString(), item.value(u"caseName"_s).toString());
}

QCoro::Task<TaskSearchPage> CaseSearchPanelController::fetchPage(QStringList selection, int page) {
  Request* request = services() ? services()->request() : nullptr;
  // This method is no coroutine, so the exception leaves at the call itself and not when a task is
  // awaited.
  if (!request) throw std::runtime_error("no backend client");
  return fetchCaseSearchPage(*request, taskIdentifier(), std::move(selection), page);
}

}  // namespace dorvane
