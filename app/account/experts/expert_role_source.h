#pragma once

// Where a send with an expert gets the expert's role text: an interface, so the chat's rules are tested
// without files or a network. ExpertRepository is the application's.
#include <QString>

#include <qcoro/qcorotask.h>

#include "account/experts/expert.h"

namespace dorvane {

class ExpertRoleSource {
 public:
  virtual ~ExpertRoleSource() = default;
  // "" when the expert has no role file or the file cannot be read; a failed download passes on.
  virtual QCoro::Task<QString> readRoleMarkdown(Expert expert) = 0;
  // Fetches the role file to disk without anyone waiting.
  virtual void startEnsureRoleMarkdown(const Expert& expert) = 0;
};

}  // namespace dorvane
