/*
 * Names tool-call statuses, lays a call out as a map, and handles inputs of which only the start
 * is held. Cutting shortens the long text members and notes the size and lines of each whole value
 * in the call; the line lookups read those notes back, and the whole-input check compares a
 * candidate with the held start and the noted size. Cutting and checking use the same UTF-8 count,
 * so they agree on what a text's size is.
 */
#include "conversation/tool_call_item.h"

namespace dorvane {

QString toString(ToolCallStatus status) {
  switch (status) {
    case ToolCallStatus::pending: return QStringLiteral("pending");
    case ToolCallStatus::streaming: return QStringLiteral("streaming");
    case ToolCallStatus::awaitingApproval: return QStringLiteral("awaitingApproval");
    case ToolCallStatus::awaitingUserResponse: return QStringLiteral("awaitingUserResponse");
    case ToolCallStatus::completed: return QStringLiteral("completed");
    case ToolCallStatus::error: return QStringLiteral("error");
  }
  // Reached only by a value outside the enum. With no default case, compilers can warn when a new
  // status is left out above.
  return {};
}
QVariantMap toVariantMap(const ToolCallItem& call) {
  QVariantMap map{{QStringLiteral("id"), call.id},
          {QStringLiteral("callId"), call.callId},
          {QStringLiteral("toolName"), call.toolName},
          {QStringLiteral("toolTitle"), call.toolTitle},
          {QStringLiteral("input"), call.input},
          {QStringLiteral("streamedText"), call.streamedText},
          {QStringLiteral("resultContent"), call.resultContent ? QVariant(*call.resultContent) : QVariant()},
          {QStringLiteral("isError"), call.isError},
          {QStringLiteral("status"), toString(call.status)},
          {QStringLiteral("failed"), call.failed()},
          {QStringLiteral("startedAt"), call.startedAt},
          {QStringLiteral("completedAt"), call.completedAt ? QVariant(*call.completedAt) : QVariant()}};
  // Left out instead of inserted empty, so the key's presence alone tells that the input is cut.
  if (!call.inputCut.isEmpty()) map.insert(QStringLiteral("inputCut"), call.inputCut);
  return map;
}

namespace {

// The UTF-8 length of the character starting at `at` and how many UTF-16 units it takes.
std::pair<qsizetype, qsizetype> utf8CharacterAt(QStringView text, qsizetype at) {
  const char16_t unit = text[at].unicode();
  if (unit < 0x80) return {1, 1};
  if (unit < 0x800) return {2, 1};
  // The bounds test comes first, so a high surrogate at the very end counts as a lone one and
  // nothing past the text is read.
  if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) return {4, 2};
  return {3, 1};  // a lone surrogate: the three bytes of U+FFFD
}

// The UTF-16 length of the start of `text` whose UTF-8 takes at most `maxBytes` and ends on a whole character, and
// the UTF-8 length of the whole text.
std::pair<qsizetype, qint64> utf8StartAndSize(QStringView text, qsizetype maxBytes) {
  qsizetype start = -1;
  qint64 bytes = 0;
  for (qsizetype at = 0; at < text.size();) {
    const auto [length, units] = utf8CharacterAt(text, at);
    // Only the first character that does not fit sets the start; the loop goes on for the full
    // size. With a bound of 8, "abcdef" takes 6 bytes and a following four-byte character would
    // make 10, so the start is 6 units, even if a later "x" would fit.
    if (start < 0 && bytes + length > maxBytes) start = at;
    bytes += length;
    at += units;
  }
  return {start < 0 ? text.size() : start, bytes};
}

// Counted, not converted: the text can be tens of megabytes.
qint64 utf8SizeOf(QStringView text) { return utf8StartAndSize(text, 0).second; }

}  // namespace

bool isWholeInputOf(const QVariant& whole, const ToolCallItem& call) {
  if (whole.typeId() != QMetaType::QVariantMap || call.input.typeId() != QMetaType::QVariantMap) return false;
  const QVariantMap wholeMap = whole.toMap();
  const QVariantMap start = call.input.toMap();
  // Only members noted as cut are compared. The others may differ, and with nothing cut, two maps
  // are enough for true.
  for (auto cut = call.inputCut.begin(); cut != call.inputCut.end(); ++cut) {
    const QVariant value = wholeMap.value(cut.key());
    if (value.typeId() != QMetaType::QString) return false;
    const QString text = value.toString();
    const qint64 bytes = cut.value().toMap().value(QStringLiteral("bytes")).toLongLong();
    // The prefix is tested first, so the walk over the whole text is spared when the beginning
    // already differs.
    if (!text.startsWith(start.value(cut.key()).toString()) || utf8SizeOf(text) != bytes) return false;
  }
  return true;
}

std::optional<qint64> wholeLinesOf(const ToolCallItem& call, const QString& key) {
  const auto cut = call.inputCut.find(key);
  if (cut == call.inputCut.end()) return std::nullopt;
  // A note without "lines" reads as 0, which is different from no value: that means the member is
  // not held cut.
  return cut.value().toMap().value(QStringLiteral("lines")).toLongLong();
}

std::optional<qint64> wholeLinesOf(const ToolCallItem& call, const QStringList& keys) {
  for (const QString& key : keys) {
    if (const std::optional<qint64> lines = wholeLinesOf(call, key)) return lines;
  }
  return std::nullopt;
}

qint64 lineCountOf(QStringView text) {
  QStringView rest = text;
  while (!rest.isEmpty() && (rest.back() == u'\n' || rest.back() == u'\r')) rest.chop(1);
  if (rest.isEmpty()) return 0;
  qint64 lines = 1;
  for (qsizetype i = 0; i < rest.size(); ++i) {
    // A "\r" directly before "\n" is passed over so that the pair counts once: "a\r\nb\rc\nd" has
    // three breaks and gives 4 lines.
    if (rest[i] == u'\n' || (rest[i] == u'\r' && (i + 1 == rest.size() || rest[i + 1] != u'\n'))) ++lines;
  }
  return lines;
}

qint64 trimmedLineCountOf(QStringView text) { return lineCountOf(text.trimmed()); }


bool cutLongInput(ToolCallItem& call, qsizetype maxBytes) {
  if (call.input.typeId() != QMetaType::QVariantMap) return false;
  // Edited as a copy and stored back only after a cut, so an input with nothing to shorten stays
  // as it was.
  QVariantMap input = call.input.toMap();
  bool cut = false;
  for (auto member = input.begin(); member != input.end(); ++member) {
    if (member.value().typeId() != QMetaType::QString) continue;
    const QString text = member.value().toString();
    // A UTF-16 unit takes at most three bytes in UTF-8.
    if (text.size() * 3 <= maxBytes || call.inputCut.contains(member.key())) continue;
    // The quick test above only rules texts out. With a bound of 8, "abcdefgh" gets here because 8
    // * 3 = 24, yet its exact size is 8 and it stays whole.
    const auto [start, bytes] = utf8StartAndSize(text, maxBytes);
    if (bytes <= maxBytes) continue;
    // The note also keeps the member from being cut again, which would replace the whole value's
    // size and lines with those of its start.
    call.inputCut.insert(member.key(), QVariantMap{{QStringLiteral("bytes"), bytes},
                                                  {QStringLiteral("lines"), trimmedLineCountOf(text)}});
    // Copies the start into a string of its own, so the shortened member does not hold on to the
    // long text's memory.
    member.value() = QString(text.constData(), start);
    cut = true;
  }
  if (cut) call.input = std::move(input);
  return cut;
}

}  // namespace dorvane
