/*
 * Fetches one page of a provision task and reshapes the reply for the panel. The filter selection
 * becomes request conditions, the coroutine waits for the reply, and each record then goes through
 * provisionCardForm. That function works on a single record and needs no request.
 */
#include "cards/provisions/provision_page_fetch.h"

#include "cards/detail/filter_conditions.h"
#include "cards/detail/filter_section_rules.h"
#include "cards/detail/result_card_detail_api.h"
#include "cards/provisions/provision_card_text.h"

using namespace Qt::StringLiterals;

namespace dorvane {

// An id of spaces alone makes "openable" false, though "factId" itself is passed on untrimmed.
QVariantMap provisionCardForm(const LegalProvisionItem& item) {
  const ProvisionStateBadge badge = provisionStateBadge(item.state);
  return {{u"factId"_s, item.factId},
          {u"factName"_s, item.factName},
          {u"factOrder"_s, item.factOrder},
          {u"title"_s, provisionCardTitle(item.factName)},
          {u"state"_s, item.state},
          {u"badgeColor"_s, badge.text},
          {u"badgeBackground"_s, badge.background},
          {u"metaLine"_s,
           provisionCardMetaLine(item.factLevel, item.publishDepartment, item.publishDate, item.implementDate)},
          {u"articleText"_s, provisionArticleText(item.factOrder, item.content)},
          {u"openable"_s, !item.factId.trimmed().isEmpty()}};
}

// The id and the selection are taken by value so that the coroutine owns them across the wait;
// request is a reference and must outlive the task.
QCoro::Task<TaskSearchPage> fetchProvisionPage(Request& request, QString taskId, QStringList selection, int page) {
  const LegalProvisionPage answer =
      co_await ResultCardDetailApi::fetchProvisions(request, buildFilterConditions(selection), page, taskId);
  TaskSearchPage result;
  result.progress = taskSearchProgress(answer.status);
  for (const LegalProvisionItem& item : answer.items) result.items.append(provisionCardForm(item));
  result.filter = filterCategoriesToVariant(answer.filter);
  result.total = answer.total;
  co_return result;
}

}  // namespace dorvane
