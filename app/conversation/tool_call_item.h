#pragma once

// One tool call of a timeline's tool-call group, as the chat builds it from the engine's events or a history.
#include <optional>

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace dorvane {

enum class ToolCallStatus { pending, streaming, awaitingApproval, awaitingUserResponse, completed, error };

// The member's name as written above ("awaitingApproval", ...).
QString toString(ToolCallStatus status);

// `completed` and `error` are final.
constexpr bool isFinal(ToolCallStatus status) {
  return status == ToolCallStatus::completed || status == ToolCallStatus::error;
}

struct ToolCallItem {
  QString id;      // a live entry id ("tool-call-…"), or the history item's id
  QString callId;  // the engine's tool-call id, by which later events find the call
  QString toolName;
  QString toolTitle;  // empty when none
  QVariant input;     // the arguments as the engine sent them; invalid when none
  // The input's members that a history gave cut to their start: member name -> {"bytes", "lines"} of the whole
  // value (see EngineClient::kHistoryInputPreviewBytes). Empty when the input is whole.
  QVariantMap inputCut;
  QString streamedText;
  std::optional<QString> resultContent;
  bool isError = false;
  ToolCallStatus status = ToolCallStatus::streaming;
  QDateTime startedAt;
  std::optional<QDateTime> completedAt;

  bool isFinal() const { return dorvane::isFinal(status); }
  // The call failed: it ended in an error, or its result is one. Every view that says how a call went asks this,
  // so that a failure never reads as done.
  bool failed() const { return status == ToolCallStatus::error || isError; }
  bool operator==(const ToolCallItem&) const = default;
};

// The call as QML holds it: "id", "callId", "toolName", "toolTitle", "input", "streamedText", "resultContent"
// (invalid when absent), "isError", "status" (its name), "failed" (ToolCallItem::failed), "startedAt", "completedAt"
// (invalid when absent), and "inputCut" when the input is cut.
QVariantMap toVariantMap(const ToolCallItem& call);

// Whether `whole` is the whole input of which `call` holds the cut start: each cut member is a text of the
// whole's size that begins with the member's start.
bool isWholeInputOf(const QVariant& whole, const ToolCallItem& call);
// The lines of the whole value of the input's member `key`, when the call holds it cut.
std::optional<qint64> wholeLinesOf(const ToolCallItem& call, const QString& key);
// The same for the first of `keys` that the call holds cut.
std::optional<qint64> wholeLinesOf(const ToolCallItem& call, const QStringList& keys);

// The lines of `text` without its trailing run of line breaks, each ended by "\n", "\r\n" or "\r".
qint64 lineCountOf(QStringView text);
// The lines of `text` with the white space at its two ends left out: how a text's lines are shown, and what a cut
// text's "lines" tell.
qint64 trimmedLineCountOf(QStringView text);
// Cuts each text member of the call's input longer than `maxBytes` in UTF-8 to its start, ending on a whole
// character, and notes its whole size and lines in `inputCut`, as a history gives a call. Whether it cut one.
bool cutLongInput(ToolCallItem& call, qsizetype maxBytes);

}  // namespace dorvane
