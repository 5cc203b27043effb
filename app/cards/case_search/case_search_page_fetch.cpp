/*
 * Fetches one page of case search results and converts it for the paged panel. The selected filter
 * keys go out as conditions, the answer's status becomes the panel's progress, and the records
 * become maps for QML. No state is kept between calls.
 */
#include "cards/case_search/case_search_page_fetch.h"

#include "cards/case_search/case_card_text.h"
#include "cards/detail/filter_conditions.h"
#include "cards/detail/filter_section_rules.h"
#include "cards/detail/result_card_detail_api.h"

using namespace Qt::StringLiterals;

namespace dorvane {

QVariantMap caseCardForm(const CaseSearchItem& item) {
  // "caseName" stays as received for whoever opens the case, while "title" is the display text. An
  // identifier of blanks such as "  " makes the card not openable.
  return {{u"caseId"_s, item.caseId},
          {u"caseName"_s, item.caseName},
          {u"title"_s, caseCardTitle(item.caseName)},
          {u"program"_s, item.program},
          {u"metaLine"_s, caseCardMetaLine(item.courtName, item.caseId, item.judgeDate)},
          {u"keyWords"_s, item.keyWords},
          {u"hitParagraph"_s, item.hitParagraph},
          {u"openable"_s, !item.caseId.trimmed().isEmpty()}};
}

// The id and the selection are copied into the coroutine frame, but request is a reference and has
// to outlive the task.
QCoro::Task<TaskSearchPage> fetchCaseSearchPage(Request& request, QString fetchId, QStringList selection, int page) {
  const CaseSearchPage answer =
      co_await ResultCardDetailApi::fetchCases(request, buildFilterConditions(selection), fetchId, page);
  TaskSearchPage result;
  result.progress = taskSearchProgress(answer.status);
  for (const CaseSearchItem& item : answer.items) result.items.append(caseCardForm(item));
  result.filter = filterCategoriesToVariant(answer.filter);
  result.total = answer.total;
  result.isEnd = answer.isEnd;
  co_return result;
}

}  // namespace dorvane
