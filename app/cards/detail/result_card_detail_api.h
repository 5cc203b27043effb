#pragma once

// The backend requests behind the result cards' detail views. Stateless: each operation posts one body through
// the backend client, reads the answer defensively (a missing or mistyped field becomes an empty value) and
// completes with a record. The requests never wait or repeat themselves; the paged panels poll a running task
// through TaskPagePoller.
//
// Failures: whatever Request::post throws reaches the caller unchanged (RequestException, HttpCallError); an
// answer whose "success" is the literal false makes fetchCases, fetchProvisions and fetchFactContentHover throw
// ResultCardDetailError with the backend's message. errorText() (common/error_text.h) gives the text of any of
// them.
#include <optional>
#include <stdexcept>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "cards/detail/filter_conditions.h"
#include "cards/detail/result_card_detail_records.h"

namespace dorvane {

class Request;

// An answer the backend marked as failed ("success": false); the message is its "msg", else "message", else
// "检索失败".
class ResultCardDetailError : public std::runtime_error {
 public:
  explicit ResultCardDetailError(QString message)
      : std::runtime_error(message.toStdString()), message_(std::move(message)) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

class ResultCardDetailApi {
 public:
  static constexpr int kPageSize = 10;

  static constexpr char kCaseSearchPath[] = "/lawCaseSearch/caseContentSearch";
  static constexpr char kCaseDetailPath[] = "/lawCaseSearch/caseDetailSearch";
  static constexpr char kSimilarCasesPath[] = "/lawCaseSearch/caseSimilarRecommendation";
  static constexpr char kProvisionSearchPath[] = "/legalSearch/queryLegalSearchResult";
  static constexpr char kLegalContentPath[] = "/legalSearch/getAllLegalContent";
  static constexpr char kFactHoverPath[] = "/legalSearch/factContentHoverSearch";

  // Page `pageNum` (from 1) of the case-search task `fetchId`.
  static QCoro::Task<CaseSearchPage> fetchCases(Request& request, FilterConditions conditions, QString fetchId,
                                                int pageNum);
  // Page `pageNum` (from 1) of the legal-provision task `taskId`.
  static QCoro::Task<LegalProvisionPage> fetchProvisions(Request& request, FilterConditions conditions, int pageNum,
                                                         QString taskId);
  // One case's detail; an expired login gives an empty record.
  static QCoro::Task<CaseDetailInfo> fetchCaseDetail(Request& request, QString caseId);
  // The cases similar to one case; an expired login gives an empty list.
  static QCoro::Task<QList<SimilarCaseItem>> fetchSimilarCases(Request& request, QString caseId);
  // A law's full text, its record built on a worker thread; an expired login gives an empty record.
  static QCoro::Task<LegalProvisionContent> fetchLegalContent(Request& request, QString factId);
  // The summary of one cited article; none when the answer's "data" is not an object.
  static QCoro::Task<std::optional<FactHoverInfo>> fetchFactContentHover(Request& request, QString factName,
                                                                         QString factCnOrder);
};

}  // namespace dorvane
