/*
 * Turns the loosely typed maps and variants of worker replies into the client's plain records, and
 * renders records and decisions as text. The reading goes through the helpers of lenient_json.h,
 * with fallbacks supplied here where a field needs one. Each function works on its arguments or
 * its own object alone, so no state is shared and no call order is needed.
 */
#include "engine_client/client_records.h"

#include "engine_client/lenient_json.h"

namespace dorvane {

namespace {

// The first `units` UTF-16 units of `text`, one fewer when the cut would split a surrogate pair.
QString cutUtf16(const QString& text, qsizetype units) {
  // Also keeps at(units - 1) below in range, since the text is longer than `units` from here on.
  if (text.size() <= units) return text;
  if (units > 0 && text.at(units - 1).isHighSurrogate()) --units;
  return text.left(units);
}

}  // namespace

BorvikAgentResponse BorvikAgentResponse::fromResultMap(const QVariantMap& result) {
  BorvikAgentResponse response;
  response.content = _stringValue(result.value(QStringLiteral("content")));
  response.sessionId = _stringValue(result.value(QStringLiteral("sessionId")));
  // _intValue() yields an optional; no usable number becomes 0, the field's own default.
  response.tokenUsage = _intValue(result.value(QStringLiteral("tokenUsage"))).value_or(0);
  response.stopReason = _stringValue(result.value(QStringLiteral("stopReason")));
  response.isApiError = _boolValue(result.value(QStringLiteral("isApiError")));
  return response;
}

QString BorvikAgentResponse::toString() const {
  // One arg() call fills all the places in a single pass, so a "%2" inside the content is not
  // taken for a placeholder.
  return QStringLiteral("BorvikAgentResponse(content: %1..., sessionId: %2, tokenUsage: %3, stopReason: %4, "
                        "isApiError: %5)")
      .arg(cutUtf16(content, 100), sessionId, QString::number(tokenUsage), stopReason,
           isApiError ? QStringLiteral("true") : QStringLiteral("false"));
}

BorvikSdkException BorvikSdkException::fromReplyError(const QVariant& error) {
  return BorvikSdkException(_stringValue(error, QStringLiteral("Unknown error")));
}

QString BorvikAgentEvent::toString() const {
  return QStringLiteral("BorvikAgentEvent(eventType: %1, payload: %2)").arg(eventType, compactJson(payload));
}

QString toString(BorvikApprovalDecisionValue decision) {
  // Without a default branch the compiler can warn when a new decision lacks its case.
  switch (decision) {
    case BorvikApprovalDecisionValue::approve: return QStringLiteral("BorvikApprovalDecisionValue.approve");
    case BorvikApprovalDecisionValue::deny: return QStringLiteral("BorvikApprovalDecisionValue.deny");
    case BorvikApprovalDecisionValue::timeout: return QStringLiteral("BorvikApprovalDecisionValue.timeout");
  }
  // Reached only by an integer cast to the enum that names no decision.
  return QStringLiteral("BorvikApprovalDecisionValue.unknown");
}

}  // namespace dorvane
