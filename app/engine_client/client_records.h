#pragma once

// The small records the engine client hands around: the answer of one message turn, the client's error, one
// raw engine event, and the user's answer to an approval request.

#include <exception>
#include <string>

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace dorvane {

// The result of one message turn.
struct BorvikAgentResponse {
  QString content;     // the final answer text
  QString sessionId;   // the session that took the turn
  qint64 tokenUsage = 0;
  QString stopReason;
  bool isApiError = false;

  // From the worker's result map: "content", "sessionId", "tokenUsage", "stopReason", "isApiError"; each absent
  // or null value takes the default above.
  static BorvikAgentResponse fromResultMap(const QVariantMap& result);
  // Always "..." after the first 100 characters (UTF-16 units, never half a surrogate pair) of the content.
  QString toString() const;
  bool operator==(const BorvikAgentResponse&) const = default;
};

// The error with which a failed worker request completes.
class BorvikSdkException : public std::exception {
 public:
  explicit BorvikSdkException(QString error) : error_(std::move(error)), what_(error_.toStdString()) {}
  // From a failure reply's "error": its text, or "Unknown error" when the reply carries none.
  static BorvikSdkException fromReplyError(const QVariant& error);

  const QString& error() const { return error_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString error_;
  std::string what_;
};

// One raw engine event as the client receives it.
struct BorvikAgentEvent {
  QString eventType;    // "agent.stream_event", "agent.tool.text_delta", "automation.run_started", ...
  QVariantMap payload;  // empty when the event's payload was not a map

  // "BorvikAgentEvent(eventType: <type>, payload: <payload as compact JSON>)".
  QString toString() const;
};

// The user's answer to an approval request; the value is the integer the engine receives as the decision.
enum class BorvikApprovalDecisionValue : int { approve = 0, deny = 1, timeout = 2 };

constexpr int decisionValue(BorvikApprovalDecisionValue decision) { return static_cast<int>(decision); }
// "BorvikApprovalDecisionValue." followed by the value's name.
QString toString(BorvikApprovalDecisionValue decision);

}  // namespace dorvane
