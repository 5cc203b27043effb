#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

class Request;

// The suggested questions of an empty chat.
class LegalAgentApi {
 public:
  explicit LegalAgentApi(Request& request) : request_(request) {}

  // The answer's "data" list as trimmed texts (null items as ""), empty ones dropped; empty when "data" is not a
  // list.
  QCoro::Task<QStringList> recommendedQuestions();

 private:
  Request& request_;
};

}  // namespace dorvane
