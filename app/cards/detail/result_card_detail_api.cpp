/*
 * Turns each detail query into a JSON body, awaits one post and hands the "data" member of the
 * answer to the matching reader in detail_readers. The two paged searches and the hover lookup
 * first run the reply through throwIfBusinessError, so a refused answer is never read as an empty
 * page. The case detail, similar cases and legal content skip that check and read whatever data
 * came. No state is kept between calls, but the Request is taken by reference and has to outlive
 * the task.
 */
#include "cards/detail/result_card_detail_api.h"

#include "backend/json_text.h"
#include "backend/request.h"
#include "cards/detail/result_card_detail_readers.h"
#include "common/off_thread.h"

namespace dorvane {

QCoro::Task<CaseSearchPage> ResultCardDetailApi::fetchCases(Request& request, FilterConditions conditions,
                                                            QString fetchId, int pageNum) {
  Json body = Json::object();
  body["fetch_id"] = utf8(fetchId);
  body["page_num"] = pageNum;
  // The page size is fixed, so a total of 12 gives ten items on page 1 and two on page 2.
  body["page_size"] = kPageSize;
  body["conditions"] = detail_readers::conditionsJson(conditions);
  const Json reply = co_await request.post(QString::fromLatin1(kCaseSearchPath), std::move(body));
  // Has to run before the data is read: a refused answer without data would otherwise come back as
  // an empty page with status unknown.
  detail_readers::throwIfBusinessError(reply);
  co_return detail_readers::caseSearchPageFrom(member(reply, "data"));
}

QCoro::Task<LegalProvisionPage> ResultCardDetailApi::fetchProvisions(Request& request, FilterConditions conditions,
                                                                     int pageNum, QString taskId) {
  Json body = Json::object();
  // The keys are camelCase here, while the case search uses snake_case for the same three values.
  body["taskId"] = utf8(taskId);
  body["pageNum"] = pageNum;
  body["pageSize"] = kPageSize;
  body["conditions"] = detail_readers::conditionsJson(conditions);
  const Json reply = co_await request.post(QString::fromLatin1(kProvisionSearchPath), std::move(body));
  detail_readers::throwIfBusinessError(reply);
  co_return detail_readers::legalProvisionPageFrom(member(reply, "data"));
}

QCoro::Task<CaseDetailInfo> ResultCardDetailApi::fetchCaseDetail(Request& request, QString caseId) {
  Json body = Json::object();
  body["case_id"] = utf8(caseId);
  const Json reply = co_await request.post(QString::fromLatin1(kCaseDetailPath), std::move(body));
  // With no business check, an answer marked as failed and lacking data yields a default
  // CaseDetailInfo.
  co_return detail_readers::caseDetailFrom(member(reply, "data"));
}

QCoro::Task<QList<SimilarCaseItem>> ResultCardDetailApi::fetchSimilarCases(Request& request, QString caseId) {
  Json body = Json::object();
  body["case_id"] = utf8(caseId);
  const Json reply = co_await request.post(QString::fromLatin1(kSimilarCasesPath), std::move(body));
  co_return detail_readers::similarCasesFrom(member(reply, "data"));
}

QCoro::Task<LegalProvisionContent> ResultCardDetailApi::fetchLegalContent(Request& request, QString factId) {
  Json body = Json::object();
  body["factId"] = utf8(factId);
  Json reply = co_await request.post(QString::fromLatin1(kLegalContentPath), std::move(body));
  // A law runs to thousands of articles: the record is built on a worker, which gets the decoded data.
  auto building = runOffThread(
      [data = detail_readers::readMap(member(reply, "data"))] { return detail_readers::legalContentFrom(data); });
  // readMap returned a copy, so the worker's closure owns its data and shares nothing with reply.
  LegalProvisionContent content = co_await building;
  co_return content;
}

QCoro::Task<std::optional<FactHoverInfo>> ResultCardDetailApi::fetchFactContentHover(Request& request,
                                                                                      QString factName,
                                                                                      QString factCnOrder) {
  Json body = Json::object();
  body["factName"] = utf8(factName);
  body["factCnOrder"] = utf8(factCnOrder);
  const Json reply = co_await request.post(QString::fromLatin1(kFactHoverPath), std::move(body));
  detail_readers::throwIfBusinessError(reply);
  co_return detail_readers::factHoverFrom(member(reply, "data"));
}

}  // namespace dorvane
