#pragma once

// How the workflow page reports a file it could not load: the log line, what exception tracking records and the
// message the user sees, by the kind of failure.
#include <exception>
#include <stdexcept>

#include <QString>

namespace dorvane {

// The chosen file could not be read (missing, no permission, a folder) or is not UTF-8 text.
class WorkflowFileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WorkflowLoadFailure {
  enum class Kind { unreadable, badFormat, other };

  Kind kind;
  // The log line; a bad format is a warning, the other kinds are errors.
  QString logLine;
  // The message exception tracking records.
  QString trackedMessage;
  // What the message bar shows.
  QString userMessage;
};

// The exception type tracking records for every failed load.
inline constexpr char16_t kWorkflowImportFailed[] = u"工作流导入失败";

// A FormatError (a syntax error, a file of neither form, no nodes, a step list it refuses) shows its own message;
// a WorkflowFileReadError the read message; anything else (a value of the wrong kind) the generic one.
WorkflowLoadFailure describeWorkflowLoadFailure(const std::exception_ptr& error, const QString& path);

}  // namespace dorvane
