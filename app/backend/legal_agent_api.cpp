/*
 * Asks the backend for four suggested questions and reduces its answer to a list of texts fit for
 * display.
 */
#include "backend/legal_agent_api.h"

#include "backend/json_text.h"
#include "backend/request.h"

namespace dorvane {

QCoro::Task<QStringList> LegalAgentApi::recommendedQuestions() {
  // Not wrapped in "data": the backend reads the count itself.
  Json body = Json::object();
  body["count"] = 4;
  const Json envelope =
      co_await request_.post(QStringLiteral("/legalAgent/recommendedQuestions"), std::move(body), RequestConfig{false});
  QStringList questions;
  const Json& data = member(envelope, "data");
  if (!data.is_array()) co_return questions;
  for (const Json& item : data) {
    // Items need not be texts: the number 5 becomes "5", while null and blanks end up empty and
    // are dropped.
    const QString text = textOf(item).trimmed();
    if (!text.isEmpty()) questions << text;
  }
  co_return questions;
}

}  // namespace dorvane
