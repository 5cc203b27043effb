/*
 * Turns raw transcript lines into typed history items. normalize sends each line through
 * _normalizeOne, which splits it by role into items, and then merges tool results into the calls
 * they answer. For user lines, attachments are gathered from blocks and from tags in the text,
 * then placed where the query refers to them, with the markup cleaned away. The functions keep no
 * state between lines; only normalize remembers earlier ones, through its table of open calls.
 */
#include "engine_client/history_normalizer.h"

#include <algorithm>
#include <optional>

#include <QHash>
#include <QRegularExpression>

#include "engine_client/iso_date_time.h"
#include "engine_client/lenient_json.h"
#include "engine_client/stream_events.h"

namespace dorvane {

namespace {

// ---- expressions -------------------------------------------------------------------------------------------

// \s and \S as Unicode whitespace (an ideographic space ends an image marker too).
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

// Group 1 is the query's body. The lazy match stops at the first closing tag, so two queries in
// one text stay two matches, and [\s\S] lets a body run over several lines.
const QRegularExpression& userQueryRegExp() {
  static const QRegularExpression re(QStringLiteral(R"(<user_query>([\s\S]*?)</user_query>)"), kUnicode);
  return re;
}

const QRegularExpression& imageLocalPathRegExp() {
  static const QRegularExpression re(QStringLiteral(R"(<image_local_path>([\s\S]*?)</image_local_path>)"), kUnicode);
  return re;
}

// Matches from the at sign to the next whitespace: in "see @image#2:cat.png now" it takes
// "@image#2:cat.png".
const QRegularExpression& imageReferenceRegExp() {
  static const QRegularExpression re(QStringLiteral(R"(@image#\d+:\S*)"), kUnicode);
  return re;
}

const QRegularExpression& userReferencesRegExp() {
  static const QRegularExpression re(QStringLiteral(R"(<user_references>([\s\S]*?)</user_references>)"), kUnicode);
  return re;
}

// Takes a line that holds nothing but one quoted path. The multiline option makes ^ and $ work per
// line, and the excluded quotes and line breaks keep a match from spanning two entries.
const QRegularExpression& quotedReferenceLineRegExp() {
  static const QRegularExpression re(QStringLiteral("^\\s*\"([^\"\\r\\n]+)\"\\s*$"),
                                     kUnicode | QRegularExpression::MultilineOption);
  return re;
}

// ---- small helpers -----------------------------------------------------------------------------------------

const QString kType = QStringLiteral("type");
// Serves both as the type's value and as the name of the member that holds the text.
const QString kTextKind = QStringLiteral("text");

QString typeOf(const QVariantMap& block) { return _stringValue(block.value(kType)); }

bool isTextType(const QString& type) { return type == u"text" || type == u"input_text"; }

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

QVariantMap textBlock(const QString& text) { return QVariantMap{{kType, kTextKind}, {kTextKind, text}}; }

// The path of an "input_file" block, empty for any other block.
QString inputFilePath(const QVariantMap& block) {
  static const QStringList kKeys = {QStringLiteral("file_path"), QStringLiteral("filePath"), QStringLiteral("path")};
  if (typeOf(block) != u"input_file") return QString();
  return _firstString(block, kKeys);
}

// How a referenced file appears in a prompt: at sign, double quote, path, double quote.
QString fileToken(const QString& path) { return QStringLiteral("@\"") + path + u'"'; }

// Kind and path together, as "image:/tmp/a.png"; the same path as image and as file counts as two
// attachments. Names, ids and sizes play no part. Empty means the block names no attachment, which
// cannot clash with a real identity because that holds at least the kind.
QString _historyAttachmentIdentity(const QVariantMap& block) {
  const std::optional<BorvikHistoryAttachment> attachment = BorvikHistoryAttachment::fromMap(block);
  if (!attachment) return QString();
  const QString kind = attachment->kind == BorvikHistoryAttachmentKind::image ? QStringLiteral("image")
                                                                               : QStringLiteral("file");
  return kind + u':' + attachment->path;
}

// Whether `block` may join `collected`: it names no attachment, or none collected so far names the same one.
bool isNewAttachment(const QList<QVariantMap>& collected, const QVariantMap& block) {
  const QString identity = _historyAttachmentIdentity(block);
  if (identity.isEmpty()) return true;
  return std::none_of(collected.begin(), collected.end(),
                      [&](const QVariantMap& other) { return _historyAttachmentIdentity(other) == identity; });
}

// Adds to both lists or to neither, so whatever is added for display is also known to the marker
// search and the text cleaning.
void _addHistoryAttachment(QList<QVariantMap>& attachments, QList<QVariantMap>& displayBlocks,
                           const QVariantMap& block) {
  if (!isNewAttachment(attachments, block)) return;
  attachments.append(block);
  displayBlocks.append(block);
}

void _addDisplayTextBlock(QList<QVariantMap>& blocks, const QString& text) {
  if (!isBlank(text)) blocks.append(textBlock(text));
}

// ---- user queries ------------------------------------------------------------------------------------------

// A place in a user query where an attachment is referenced ([start, end) in UTF-16 units).
struct UserQueryContentMarker {
  qsizetype start = 0;
  qsizetype end = 0;
  // The attachment block shown in place of the text between start and end.
  QVariantMap block;
};

// Finds where the query mentions its n-th image, counted from 1. The colon in the prefix keeps
// image 1 from matching "@image#12:".
std::optional<UserQueryContentMarker> _findImageReferenceMarker(const QString& query, int n, const QVariantMap& block) {
  static const QStringList kNameKeys = {QStringLiteral("original_filename"), QStringLiteral("originalFilename"),
                                        QStringLiteral("name"), QStringLiteral("filename")};
  const QString prefix = QStringLiteral("@image#") + QString::number(n) + u':';
  const QString name = _firstString(block, kNameKeys);
  if (!name.isEmpty()) {
    // The exact name is tried first because it may contain spaces: the pattern below would end
    // "@image#1:my cat.png" after "my".
    const QString token = prefix + name;
    const qsizetype at = query.indexOf(token);
    if (at >= 0) return UserQueryContentMarker{at, at + token.size(), block};
  }
  // The name in the text may differ from the block's, so the number alone then identifies the
  // image, up to the next whitespace.
  const QRegularExpression numbered(QRegularExpression::escape(prefix) + QStringLiteral(R"([^\s]*)"), kUnicode);
  const QRegularExpressionMatch match = numbered.match(query);
  if (!match.hasMatch()) return std::nullopt;
  return UserQueryContentMarker{match.capturedStart(), match.capturedEnd(), block};
}

// Cuts the query at its attachment references and returns text and attachments in reading order.
// With one image, "See @image#1:a.png now" has a marker at [4, 18) and gives the text "See", the
// image and the text "now".
QList<QVariantMap> _contentBlocksFromUserQuery(const QString& query, const QList<QVariantMap>& attachments) {
  QList<UserQueryContentMarker> markers;
  int imageNumber = 0;
  for (const QVariantMap& block : attachments) {
    if (typeOf(block) != u"image_blob_ref") continue;
    // The number rises for every image block, also when the query does not mention it, since a
    // reference counts images by their place among the attachments.
    if (auto marker = _findImageReferenceMarker(query, ++imageNumber, block)) markers.append(std::move(*marker));
  }
  for (const QVariantMap& block : attachments) {
    const QString path = inputFilePath(block);
    if (path.isEmpty()) continue;
    const QString token = fileToken(path);
    const qsizetype at = query.indexOf(token);
    if (at >= 0) markers.append(UserQueryContentMarker{at, at + token.size(), block});
  }
  // Images were collected before files, so the markers must be put in text order before the cursor
  // walks over them.
  std::stable_sort(markers.begin(), markers.end(),
                   [](const UserQueryContentMarker& a, const UserQueryContentMarker& b) { return a.start < b.start; });

  QList<QVariantMap> blocks;
  qsizetype cursor = 0;
  for (const UserQueryContentMarker& marker : markers) {
    // Starts inside a reference already taken; using it would move the cursor back and repeat
    // text.
    if (marker.start < cursor) continue;
    // Each stretch is cleaned by itself, which also removes later mentions of a file already
    // placed, as a marker covers only the first.
    _addDisplayTextBlock(blocks, _cleanDisplayUserQueryText(query.mid(cursor, marker.start - cursor), attachments));
    blocks.append(marker.block);
    cursor = marker.end;
  }
  _addDisplayTextBlock(blocks, _cleanDisplayUserQueryText(query.mid(cursor), attachments));
  return blocks;
}

// Numbering starts again at 1 in each query, against the same attachment list. The result is empty
// when the text has no query tags or none of the queries leaves anything to show.
QList<QVariantMap> _contentBlocksFromUserQueries(const QString& text, const QList<QVariantMap>& attachments) {
  QList<QVariantMap> blocks;
  for (const QRegularExpressionMatch& match : userQueryRegExp().globalMatch(text)) {
    const QString body = match.captured(1);
    // A query that only carries an image path; the image itself is among the attachments.
    if (imageLocalPathRegExp().match(body).hasMatch()) continue;
    blocks.append(_contentBlocksFromUserQuery(body, attachments));
  }
  return blocks;
}

// Prefers the blocks laid out from the query tags and falls back to the line's own blocks. A query
// that holds just an image path gives nothing in the first step; in the second its text cleans to
// nothing, and the image, added to displayBlocks earlier, remains.
QList<QVariantMap> _displayUserContentBlocks(const QString& text, const QList<QVariantMap>& displayBlocks,
                                             const QList<QVariantMap>& attachments) {
  QList<QVariantMap> fromQueries = _contentBlocksFromUserQueries(text, attachments);
  if (!fromQueries.isEmpty()) return fromQueries;
  QList<QVariantMap> blocks;
  for (const QVariantMap& block : displayBlocks) {
    if (!isTextType(typeOf(block))) {
      blocks.append(block);
      continue;
    }
    // Cleaning may leave nothing of a text block, which then disappears; attachment blocks pass
    // unchanged.
    _addDisplayTextBlock(blocks, _displayUserQueryText(_stringValue(block.value(kTextKind)), attachments));
  }
  return blocks;
}

// Recognises user lines that the user did not type. The line's own flag goes before the text
// tests, and these look only at the very start of the joined text, so a message quoting such a
// phrase further on stays a user message.
std::optional<BorvikMessagePhase> _syntheticUserPhase(const QString& rawText, const QVariantMap& line) {
  if (_boolValue(line.value(QStringLiteral("isCompactSummary")))) return BorvikMessagePhase::compactSummary;
  if (rawText.startsWith(u"[Request interrupted")) return BorvikMessagePhase::interruption;
  if (rawText.startsWith(u"Output token limit hit. Resume directly.")) {
    return BorvikMessagePhase::maxOutputTokensRecovery;
  }
  return std::nullopt;
}

// ---- one line ----------------------------------------------------------------------------------------------

template <class Item>
std::shared_ptr<Item> makeItem(const BorvikHistoryItemBase& base, const QString& id) {
  // One line can give several items, so each gets its own copy of the shared fields with just the
  // id replaced.
  BorvikHistoryItemBase copy = base;
  copy.id = id;
  return std::make_shared<Item>(std::move(copy));
}

// `kind` brings its own colons: line "u1" with a tool call in block 2 gives "u1:tool_call:2". A
// block gives at most one such item, so the position keeps the ids within a line apart.
QString blockId(const QString& lineId, const char* kind, qsizetype position) {
  return lineId + QLatin1String(kind) + QString::number(position);
}

// Builds the result as a separate item; normalize later merges it into its call or leaves it
// standing.
std::shared_ptr<BorvikToolResultHistoryItem> toolResultItem(const BorvikHistoryItemBase& base,
                                                            const QVariantMap& block, qsizetype position) {
  static const QStringList kContentKeys = {QStringLiteral("content"), kTextKind, QStringLiteral("output")};
  auto item = makeItem<BorvikToolResultHistoryItem>(base, blockId(base.id, ":tool_result:", position));
  item->toolCallId = _firstString(block, toolCallIdKeys());
  item->content = _toolResultText(_firstValue(block, kContentKeys));
  item->isError = _firstErrorBool(block);
  return item;
}

// Gives one item per text, thinking or tool call block, in block order, and skips other types. An
// error on the line marks its text and thinking items, while a tool call takes the flag from its
// own block.
QList<BorvikHistoryItemPtr> _normalizeAssistant(const BorvikHistoryItemBase& base, const QVariantMap& line,
                                                const QVariantMap& message, const QList<QVariantMap>& blocks) {
  const bool apiError = _boolValue(message.value(QStringLiteral("is_api_error"))) ||
                        _stringValue(line.value(QStringLiteral("phase"))) == u"error";
  QList<BorvikHistoryItemPtr> items;
  for (qsizetype k = 0; k < blocks.size(); ++k) {
    const QVariantMap& block = blocks[k];
    const QString type = typeOf(block);
    if (isTextType(type)) {
      const QString text = _stringValue(block.value(kTextKind));
      // Only truly empty text is skipped; unlike user text, a block of spaces still gives an item.
      if (text.isEmpty()) continue;
      auto item = makeItem<BorvikAssistantHistoryItem>(base, blockId(base.id, ":assistant:", k));
      item->text = text;
      // Error text is recognised by its start even when neither the message nor the line is marked
      // as failed.
      item->isError = apiError || text.startsWith(u"[Error:");
      items.append(item);
    } else if (type == u"thinking") {
      QVariant value = block.value(QStringLiteral("thinking"));
      // The thinking may stand under "text" instead, which is read only when "thinking" is null.
      if (isJsonNull(value)) value = block.value(kTextKind);
      const QString thinking = _stringValue(value);
      if (thinking.isEmpty()) continue;
      auto item = makeItem<BorvikAssistantHistoryItem>(base, blockId(base.id, ":assistant:", k));
      item->thinking = thinking;
      item->isError = apiError;
      items.append(item);
    } else if (type == u"tool_use" || type == u"tool_call") {
      auto item = makeItem<BorvikToolCallHistoryItem>(base, blockId(base.id, ":tool_call:", k));
      item->toolCallId = _firstString(block, toolCallIdKeys());
      item->toolName = _firstString(block, toolNameKeys());
      item->title = _toolTitle(block);
      item->arguments = _firstValue(block, argumentKeys());
      // A value that is not a map is ignored, leaving inputCut empty as for a call whose input
      // came whole.
      if (const QVariant cut = block.value(QStringLiteral("inputCut")); jsonKind(cut) == JsonKind::map) {
        item->inputCut = _asMap(cut);
      }
      item->isError = _firstErrorBool(block);
      items.append(item);
    }
  }
  // Keeps a line without usable blocks visible as one empty assistant item. It carries the line's
  // plain id, as no block stands behind it.
  if (items.isEmpty()) {
    auto item = makeItem<BorvikAssistantHistoryItem>(base, base.id);
    item->isError = apiError;
    items.append(item);
  }
  return items;
}

// Collects everything first and decides afterwards, because tags, attachments and synthetic
// phrases can only be judged on the line's whole text. The user or system item comes first, the
// tool results after it.
QList<BorvikHistoryItemPtr> _normalizeUser(const BorvikHistoryItemBase& base, const QVariantMap& line,
                                           const QList<QVariantMap>& blocks) {
  QString rawText;
  QList<QVariantMap> attachments;
  QList<QVariantMap> displayBlocks;
  QList<BorvikHistoryItemPtr> toolResults;
  for (qsizetype k = 0; k < blocks.size(); ++k) {
    const QVariantMap& block = blocks[k];
    const QString type = typeOf(block);
    if (isTextType(type)) {
      const QString text = _stringValue(block.value(kTextKind));
      // Joined without a separator, and blank blocks are included, so the tag search sees the text
      // exactly as sent. The display list keeps the blocks apart and leaves blank ones out.
      rawText += text;
      if (!isBlank(text)) displayBlocks.append(textBlock(text));
    } else if (type == u"tool_result") {
      toolResults.append(toolResultItem(base, block, k));
    } else if (type == u"image_blob_ref" || type == u"input_file" || type == u"file_ref" ||
               type == u"file_blob_ref") {
      if (const auto attachment = BorvikHistoryAttachment::fromMap(block)) {
        // Rewriting the block brings the accepted types down to "image_blob_ref" and "input_file",
        // the two that the marker search and the cleaning look for; a "file_ref" left as it was
        // would not be found.
        const QVariantMap attachmentBlock = attachment->toContentBlockMap();
        attachments.append(attachmentBlock);
        displayBlocks.append(attachmentBlock);
      }
    }
  }
  // Runs after the loop since a tag may name a file that also came as a block; the block, usually
  // richer in fields, is then already there and wins.
  for (const QVariantMap& block : _extractUserPromptAttachments(rawText)) {
    _addHistoryAttachment(attachments, displayBlocks, block);
  }

  QList<BorvikHistoryItemPtr> items;
  if (const std::optional<BorvikMessagePhase> phase = _syntheticUserPhase(rawText, line)) {
    auto item = makeItem<BorvikSystemHistoryItem>(base, base.id);
    item->phase = *phase;
    // Attachments are not shown on a system item; they serve here to strip their references from
    // the text.
    item->content = _displayUserQueryText(rawText, attachments);
    items.append(item);
    return items + toolResults;
  }
  const QList<QVariantMap> shown = _displayUserContentBlocks(rawText, displayBlocks, attachments);
  // A line that only returns tool results gets no empty user bubble. A line with neither content
  // nor results still gives a user item, with no parts.
  if (shown.isEmpty() && !toolResults.isEmpty()) return toolResults;
  auto item = makeItem<BorvikUserHistoryItem>(base, base.id);
  item->parts = BorvikHistoryUserPart::fromContentBlocks(shown);
  item->isCompactSummary = _boolValue(line.value(QStringLiteral("isCompactSummary")));
  items.append(item);
  return items + toolResults;
}

// A tool call item that has taken the result `result`.
BorvikHistoryItemPtr withResult(const BorvikToolCallHistoryItem& call, const BorvikToolResultHistoryItem& result) {
  // Items are shared as const, so the call is copied and replaced, never changed in place. It
  // keeps its own id and timestamp; the result's time goes into resultTimestamp.
  auto merged = std::make_shared<BorvikToolCallHistoryItem>(call);
  merged->resultContent = result.content;
  merged->resultIsError = result.isError;
  merged->resultTimestamp = result.timestamp;
  return merged;
}

}  // namespace

// ---- public functions --------------------------------------------------------------------------------------

QList<BorvikHistoryItemPtr> BorvikHistoryNormalizer::normalize(const QList<QVariantMap>& lines) {
  QList<BorvikHistoryItemPtr> result;
  // The positions stay valid because `result` only grows or has an element replaced; removing or
  // inserting an item would break them.
  QHash<QString, QList<qsizetype>> openCalls;  // tool call id -> positions in `result`, most recent last
  for (qsizetype i = 0; i < lines.size(); ++i) {
    for (BorvikHistoryItemPtr& item : _normalizeOne(lines[i], i)) {
      if (const auto* toolResult = item->as<BorvikToolResultHistoryItem>()) {
        const auto open = openCalls.find(toolResult->toolCallId);
        if (!toolResult->toolCallId.isEmpty() && open != openCalls.end()) {
          // The latest open call with the id takes the result. With calls "a" at positions 0 and
          // 2, the first result goes to 2, the second to 0, and a third finds no entry and stays
          // an item of its own.
          const qsizetype position = open->takeLast();
          // An entry never stays behind empty, which takeLast above relies on.
          if (open->isEmpty()) openCalls.erase(open);
          const auto* call = result[position]->as<BorvikToolCallHistoryItem>();
          if (call != nullptr && call->isOpen()) {
            result[position] = withResult(*call, *toolResult);
            continue;
          }
        }
      } else if (const auto* call = item->as<BorvikToolCallHistoryItem>()) {
        // The size before the append is the position the call is about to get. A call without an
        // id is not noted, so no result can join it.
        if (!call->toolCallId.isEmpty()) openCalls[call->toolCallId].append(result.size());
      }
      // Also reached by a result whose id is empty or has no open call before it; it is kept as a
      // tool result item.
      result.append(std::move(item));
    }
  }
  return result;
}

// Fills the fields common to all items, then branches: system and attachment lines are complete in
// themselves, all others are judged by their message's role. `index` is used only for a line that
// has no id of its own.
QList<BorvikHistoryItemPtr> BorvikHistoryNormalizer::_normalizeOne(const QVariantMap& line, qsizetype index) {
  const QString lineType = _stringValue(line.value(kType));
  BorvikHistoryItemBase base;
  base.id = _historyId(line, index);
  base.sessionId = _nullableString(line.value(QStringLiteral("sessionId")));
  base.conversationId = _nullableString(line.value(QStringLiteral("conversationId")));
  base.timestamp = _historyTimestamp(line.value(QStringLiteral("timestamp")));
  base.raw = line;

  if (lineType == u"system") {
    auto item = std::make_shared<BorvikSystemHistoryItem>(base);
    item->phase = _phaseFromHistory(line);
    item->content = _stringValue(line.value(QStringLiteral("content")));
    item->metadata = _asMap(line.value(QStringLiteral("metadata")));
    return {item};
  }
  if (lineType == u"attachment") {
    const QVariantMap attachment = _asMap(line.value(QStringLiteral("attachment")));
    auto item = std::make_shared<BorvikSystemHistoryItem>(base);
    // The phase comes from the inner attachment's type, not the line's, and the content stays
    // empty.
    item->phase = _messagePhase(attachment.value(kType));
    item->metadata = _asMap(attachment.value(QStringLiteral("data")));
    return {item};
  }
  const QVariantMap message = _asMap(line.value(QStringLiteral("message")));
  // The line's type is handed over as the fallback for a message that names no role.
  const QString role = _stringValue(message.value(QStringLiteral("role")), lineType);
  const QList<QVariantMap> blocks = _contentBlocks(message.value(QStringLiteral("content")));
  if (role == u"assistant") return _normalizeAssistant(base, line, message, blocks);
  if (role == u"user") return _normalizeUser(base, line, blocks);
  return {std::make_shared<BorvikUnknownHistoryItem>(base)};
}

// Renames "promptId" to "conversationId". The old key goes in every case, but its value is used
// only if the line has no "conversationId" key, and even one holding null counts as present. The
// line is taken by value, so the caller's copy is untouched.
QVariantMap _historyPublicPayload(QVariantMap line) {
  const QString kPromptId = QStringLiteral("promptId");
  const QString kConversationId = QStringLiteral("conversationId");
  const QVariant promptId = line.take(kPromptId);
  if (!line.contains(kConversationId) && promptId.isValid() && !isJsonNull(promptId)) {
    line.insert(kConversationId, promptId);
  }
  return line;
}

// The first key that is not null wins, in the order listed. With none, the position serves: the
// line at index 3 becomes "history_3", which holds only as long as the lines before it stay the
// same.
QString _historyId(const QVariantMap& line, qsizetype index) {
  static const QStringList kKeys = {QStringLiteral("uuid"), QStringLiteral("id"), QStringLiteral("conversationId")};
  for (const QString& key : kKeys) {
    const QVariant value = line.value(key);
    if (!isJsonNull(value)) return _stringValue(value);
  }
  return QStringLiteral("history_") + QString::number(index);
}

// Accepts ISO text or a number in seconds or milliseconds and returns UTC for numbers. Zero,
// negative, unreadable or too large values all give the epoch, so an item has a valid time in any
// case.
QDateTime _historyTimestamp(const QVariant& value) {
  // Beyond this many milliseconds either way no calendar date is kept (about 273,000 years).
  constexpr qint64 kMaxMillis = 8'640'000'000'000'000;
  // Smaller numbers are taken as seconds: 1,700,000,000 becomes 1,700,000,000,000, while
  // 1,700,000,000,000 is kept as it is. A millisecond value from before March 1973 would therefore
  // be read as seconds.
  constexpr qint64 kSecondsBelow = 100'000'000'000;
  if (jsonKind(value) == JsonKind::text && !value.toString().isEmpty()) {
    if (std::optional<QDateTime> parsed = parseIsoDateTime(value.toString())) return *parsed;
  }
  qint64 millis = _intValue(value).value_or(0);
  if (millis <= 0 || millis > kMaxMillis) {
    millis = 0;
  } else if (millis < kSecondsBelow) {
    // Cannot overflow: the value is below 10^11 here, so the product stays below 10^14 and under
    // the limit too.
    millis *= 1000;
  }
  return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

// The most specific source wins: "phase", then "subtype". Only when neither names a known phase do
// the subtype "api_error" or the level "error" make it an error.
BorvikMessagePhase _phaseFromHistory(const QVariantMap& line) {
  const BorvikMessagePhase fromPhase = _messagePhase(line.value(QStringLiteral("phase")));
  if (fromPhase != BorvikMessagePhase::unknown) return fromPhase;
  const QVariant subtype = line.value(QStringLiteral("subtype"));
  const BorvikMessagePhase fromSubtype = _messagePhase(subtype);
  if (fromSubtype != BorvikMessagePhase::unknown) return fromSubtype;
  if (_stringValue(subtype) == u"api_error" || _stringValue(line.value(QStringLiteral("level"))) == u"error") {
    return BorvikMessagePhase::error;
  }
  return BorvikMessagePhase::unknown;
}

// Brings the two shapes of message content to one: plain text becomes a single text block, a list
// keeps its maps. Other list elements are dropped before positions are counted, so in ["x", {...}]
// the map has position 0 in the item ids. Anything else gives no blocks.
QList<QVariantMap> _contentBlocks(const QVariant& content) {
  switch (jsonKind(content)) {
    case JsonKind::text:
      return {textBlock(content.toString())};
    case JsonKind::list: {
      QList<QVariantMap> blocks;
      for (const QVariant& element : content.toList()) {
        if (jsonKind(element) == JsonKind::map) blocks.append(_asMap(element));
      }
      return blocks;
    }
    default:
      return {};
  }
}

// Finds attachments that exist only as tags in the text: image paths first, then the quoted lines
// inside reference tags. The images' order matters, as "@image#1:" counts by it. A path repeated
// with the same kind is taken once.
QList<QVariantMap> _extractUserPromptAttachments(const QString& text) {
  QList<QVariantMap> blocks;
  const auto add = [&](const QVariantMap& block) {
    if (isNewAttachment(blocks, block)) blocks.append(block);
  };
  for (const QRegularExpressionMatch& match : imageLocalPathRegExp().globalMatch(text)) {
    const QString path = match.captured(1).trimmed();
    if (!path.isEmpty()) add(BorvikHistoryAttachment::image(path).toContentBlockMap());
  }
  for (const QRegularExpressionMatch& references : userReferencesRegExp().globalMatch(text)) {
    const QString body = references.captured(1);
    for (const QRegularExpressionMatch& line : quotedReferenceLineRegExp().globalMatch(body)) {
      const QString path = line.captured(1).trimmed();
      if (!path.isEmpty()) add(BorvikHistoryAttachment::file(path).toContentBlockMap());
    }
  }
  return blocks;
}

QString _displayUserQueryText(const QString& text, const QList<QVariantMap>& attachments) {
  QStringList queries;
  bool anyQuery = false;
  for (const QRegularExpressionMatch& match : userQueryRegExp().globalMatch(text)) {
    anyQuery = true;
    const QString cleaned = _cleanDisplayUserQueryText(match.captured(1), attachments);
    if (!cleaned.isEmpty()) queries.append(cleaned);
  }
  // The flag tells "no tags" from "tags with nothing left". In the second case the answer is
  // empty; falling back to the whole text would show the tags themselves.
  return anyQuery ? queries.join(u'\n') : _cleanDisplayUserQueryText(text, attachments);
}

// Removes reference markup from text meant for display. Only file tokens whose path is among the
// attachments go; any other quoted path after an at sign stays as the user's own text.
QString _cleanDisplayUserQueryText(const QString& text, const QList<QVariantMap>& attachments) {
  static const QRegularExpression kBlanksBeforeBreak(QStringLiteral("[ \\t]+\\n"));
  static const QRegularExpression kManyBreaks(QStringLiteral("\\n{3,}"));
  const QString blank = QStringLiteral(" ");
  QString cleaned = text;
  for (const QVariantMap& block : attachments) {
    const QString path = inputFilePath(block);
    // A space takes the place of each reference, so the words on either side do not run together.
    if (!path.isEmpty()) cleaned.replace(fileToken(path), blank);
  }
  cleaned.replace(imageLocalPathRegExp(), blank);
  cleaned.replace(imageReferenceRegExp(), blank);
  // Must come before the next step: "a \n \n \nb" first becomes "a\n\n\nb" and then "a\n\nb". The
  // other way round, the spaces would hide the run of breaks.
  cleaned.replace(kBlanksBeforeBreak, QStringLiteral("\n"));
  cleaned.replace(kManyBreaks, QStringLiteral("\n\n"));
  return cleaned.trimmed();
}

}  // namespace dorvane
