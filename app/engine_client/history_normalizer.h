#pragma once

// Turns a session's transcript lines, as the engine returns them, into the flat list of history items that the
// chat screen shows. Much of the work is recovering what the user typed and attached from the prompt the engine
// stored: the user's words sit inside <user_query> elements, images are named by "@image#n:name" markers and
// <image_local_path> elements, and referenced files by "@\"path\"" tokens and a <user_references> element.
//
// Lines of unexpected shape never fail the normalisation: a missing or mistyped value reads as absent or as its
// text form, a line of unknown role becomes an unknown item and a block of unknown type is skipped.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "engine_client/history_items.h"
#include "engine_client/message_phase.h"

namespace dorvane {

class BorvikHistoryNormalizer {
 public:
  // Every line's items in order, each tool result merged into the most recent open call with its id (last in,
  // first out); a result without such a call stays a tool result item at its own place.
  static QList<BorvikHistoryItemPtr> normalize(const QList<QVariantMap>& lines);

  // The items of one line; `index` is its position in the list (for lines without an id).
  static QList<BorvikHistoryItemPtr> _normalizeOne(const QVariantMap& line, qsizetype index);
};

// The line as the client hands it on: "promptId" removed and, when the line has no "conversationId" key, its
// non-null value stored there.
QVariantMap _historyPublicPayload(QVariantMap line);

// The first non-null of "uuid", "id", "conversationId" as text; "history_" and the index without any.
QString _historyId(const QVariantMap& line, qsizetype index);

// An ISO 8601 text, else a number of seconds (below 100000000000) or milliseconds since the epoch; a missing,
// non-positive, unreadable or out-of-range value gives the start of 1970 (UTC).
QDateTime _historyTimestamp(const QVariant& value);

// The line's "phase", else its "subtype" as a phase, else `error` for an "api_error" subtype or an "error"
// level, else `unknown`.
BorvikMessagePhase _phaseFromHistory(const QVariantMap& line);

// A text as one text block; the maps of a list; nothing for anything else.
QList<QVariantMap> _contentBlocks(const QVariant& content);

// The image and file content blocks that the engine wrote into a prompt text: image paths first, then the
// quoted paths of the references element, each identity once.
QList<QVariantMap> _extractUserPromptAttachments(const QString& text);

// The user's words of a prompt text: the cleaned bodies of its user queries joined by "\n", or the whole text
// cleaned when it has none.
QString _displayUserQueryText(const QString& text, const QList<QVariantMap>& attachments);

// Removes file tokens of the attachments, image path elements and image markers, blanks before line breaks and
// runs of more than two line breaks, then trims.
QString _cleanDisplayUserQueryText(const QString& text, const QList<QVariantMap>& attachments);

}  // namespace dorvane
