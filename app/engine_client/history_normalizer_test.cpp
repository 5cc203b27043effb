/*
 * Feeds transcript lines written as JSON through the normaliser and compares the resulting items
 * with short text descriptions. The path is parsedLines() for the input, normalize() for the work
 * and describeAll() for the result, which normalized() chains into one call. Fields that
 * describe() leaves out, such as timestamps, titles, call arguments and the raw line, are checked
 * on the items themselves. The free helper functions and the attachment types are also called
 * directly, several of them from tables of cases. The tests share no state, so they can run in any
 * order.
 */
#include "engine_client/history_normalizer.h"

#include <gtest/gtest.h>

#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

// Goes through nlohmann and QVariant so that the values have the types that parsed JSON gives.
// Malformed JSON throws and fails the test, while an array element that is not an object becomes
// an empty map.
QList<QVariantMap> parsedLines(const char* jsonArray) {
  QList<QVariantMap> lines;
  for (const QVariant& line : jsonToVariant(nlohmann::json::parse(jsonArray)).toList()) lines.append(line.toMap());
  return lines;
}

// A part that is not text must be an image or file part, because the attachment pointer is used
// without a null check. A new kind of part needs its own branch before that.
QString describePart(const BorvikHistoryUserPartPtr& part) {
  if (const auto* text = part->as<BorvikHistoryTextPart>()) return QStringLiteral("text(%1)").arg(text->text);
  const auto* attachment = part->as<BorvikHistoryAttachmentPart>();
  const QString kind = part->kind() == BorvikHistoryUserPart::Kind::image ? "image" : "file";
  // The multi-argument arg() fills all places in one pass, so a path or name that contains "%1" is
  // not expanded again.
  return QStringLiteral("%1(%2 %3)").arg(kind, attachment->attachment.path, attachment->attachment.name);
}

// One line per item: kind, id and the fields that matter for it.
QString describe(const BorvikHistoryItemPtr& item) {
  // An item that matches no branch leaves this empty, which equals none of the expected lines. A
  // change to any format here must be carried into the expected strings of all tests that use it.
  QString out;
  if (const auto* user = item->as<BorvikUserHistoryItem>()) {
    QStringList parts;
    for (const auto& part : user->parts) parts.append(describePart(part));
    out = QStringLiteral("user %1 [%2]").arg(item->id, parts.join(" | "));
    if (user->isCompactSummary) out += " compact";
  } else if (const auto* assistant = item->as<BorvikAssistantHistoryItem>()) {
    out = QStringLiteral("assistant %1 text=%2 thinking=%3").arg(item->id, assistant->text, assistant->thinking);
    if (assistant->isError) out += " error";
  } else if (const auto* call = item->as<BorvikToolCallHistoryItem>()) {
    out = QStringLiteral("call %1 %2 %3").arg(item->id, call->toolCallId, call->toolName);
    if (call->isError) out += " error";
    // The optional is tested for presence, not for text, so a merged but empty result would still
    // show its arrow. The two error marks are separate: " error" before the arrow belongs to the
    // call, "(error)" after it to the result.
    if (call->resultContent) out += " -> " + *call->resultContent + (call->resultIsError ? " (error)" : "");
  } else if (const auto* result = item->as<BorvikToolResultHistoryItem>()) {
    out = QStringLiteral("result %1 %2 %3").arg(item->id, result->toolCallId, result->content);
    if (result->isError) out += " error";
  } else if (const auto* system = item->as<BorvikSystemHistoryItem>()) {
    out = QStringLiteral("system %1 %2 %3").arg(item->id, toString(system->phase), system->content);
    // Metadata is added only when there is some, but the blank before the content is always
    // written. A system item with neither therefore ends in a blank, and one with metadata alone
    // has two blanks before the brace.
    if (!system->metadata.isEmpty()) out += " " + compactJson(system->metadata);
  } else if (item->as<BorvikUnknownHistoryItem>()) {
    out = QStringLiteral("unknown ") + item->id;
  }
  return out;
}

// Converted to std::string because gtest prints that readably when a comparison fails, unlike
// QString.
std::vector<std::string> describeAll(const QList<BorvikHistoryItemPtr>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item).toStdString());
  return out;
}

std::vector<std::string> normalized(const char* jsonArray) {
  return describeAll(BorvikHistoryNormalizer::normalize(parsedLines(jsonArray)));
}

using Lines = std::vector<std::string>;

// ---- assistant lines -----------------------------------------------------------------------------------------

TEST(HistoryNormalizerTest, AssistantBlocksBecomeItemsInOrder) {
  // The number in an item id is the block's position in the content list, with skipped blocks
  // counted: the image at 3 and the empty text at 4 give no item, so the next id ends in 5. Only
  // an empty text is dropped; one of two blanks is kept as it is. A null "thinking" falls back to
  // "text", and a call is also read from "call_id" and "tool_name".
  EXPECT_EQ(normalized(R"([{"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[
      {"type":"thinking","thinking":"plan"},
      {"type":"text","text":"Reading it."},
      {"type":"tool_use","id":"c1","name":"Read","input":{"file_path":"/a"}},
      {"type":"image","url":"x"},
      {"type":"text","text":""},
      {"type":"input_text","text":"  "},
      {"type":"thinking","thinking":null,"text":"from text"},
      {"type":"tool_call","call_id":"c2","tool_name":"Grep","is_error":true}]}}])"),
            (Lines{"assistant a1:assistant:0 text= thinking=plan", "assistant a1:assistant:1 text=Reading it. thinking=",
                   "call a1:tool_call:2 c1 Read", "assistant a1:assistant:5 text=   thinking=",
                   "assistant a1:assistant:6 text= thinking=from text", "call a1:tool_call:7 c2 Grep error"}));
}

TEST(HistoryNormalizerTest, AssistantErrors) {
  // A line without blocks still gives one assistant item, under the bare line id with no position.
  // The error mark can come from the message flag (a2), where the text "yes" counts as true (a5),
  // from the line's phase (a3), or from the wording of the text alone (a4), which has neither flag
  // nor phase.
  EXPECT_EQ(normalized(R"([
      {"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[]}},
      {"type":"assistant","uuid":"a2","message":{"role":"assistant","content":[],"is_api_error":true}},
      {"type":"assistant","uuid":"a3","phase":"error","message":{"role":"assistant"}},
      {"type":"assistant","uuid":"a4","message":{"role":"assistant","content":"[Error: 429 rate limited]"}},
      {"type":"assistant","uuid":"a5","message":{"role":"assistant","is_api_error":"yes",
                                                  "content":[{"type":"text","text":"partial"}]}}])"),
            (Lines{"assistant a1 text= thinking=", "assistant a2 text= thinking= error",
                   "assistant a3 text= thinking= error", "assistant a4:assistant:0 text=[Error: 429 rate limited] thinking= error",
                   "assistant a5:assistant:0 text=partial thinking= error"}));
}

TEST(HistoryNormalizerTest, ToolCallsArgumentsAndTitles) {
  const QList<BorvikHistoryItemPtr> items = BorvikHistoryNormalizer::normalize(parsedLines(R"([
      {"type":"assistant","uuid":"a","message":{"role":"assistant","content":[
        {"type":"tool_use","id":"c1","name":"Write","input":{"title":"写入文件","file_path":"/x"}},
        {"type":"tool_use","id":"c2","name":"Bash","title":"Run","arguments":"ls"}]}}])"));
  // Stops the test here on a wrong count, since the lines below index the list.
  ASSERT_EQ(items.size(), 2);
  const auto* first = items[0]->as<BorvikToolCallHistoryItem>();
  // The first block has no title of its own, so the one inside its input is used; the second takes
  // the block's "title".
  EXPECT_EQ(first->title, QString::fromUtf8("写入文件"));
  // Taking the title from the input does not remove it there. The keys come out alphabetically
  // because QVariantMap is sorted by key.
  EXPECT_EQ(compactJson(first->arguments), QString::fromUtf8(R"({"file_path":"/x","title":"写入文件"})"));
  // No result line follows, so nothing has closed the call.
  EXPECT_TRUE(first->isOpen());
  const auto* second = items[1]->as<BorvikToolCallHistoryItem>();
  EXPECT_EQ(second->title, "Run");
  // Arguments given as text stay text and are not wrapped in a map.
  EXPECT_EQ(second->arguments, QVariant(QStringLiteral("ls")));
}

// ---- merging tool results --------------------------------------------------------------------------------------

TEST(HistoryNormalizerTest, ResultsJoinTheirCallsLastInFirstOut) {
  // Both "dup" calls are open when r1 arrives, so it goes to Second, the later one, and r2 then
  // finds only First. An empty id never matches: NoId stays without a result and "anonymous"
  // becomes an item of its own. The first c3 result closes Third, its two texts joined by a line
  // break, so "again" finds no open call. Its id ends in 3 because the merged block before it is
  // counted too. Line u3 leaves no item at all, as both its blocks were merged.
  EXPECT_EQ(normalized(R"([
      {"type":"user","uuid":"u0","message":{"role":"user","content":"<user_query>go</user_query>"}},
      {"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[{"type":"text","text":"ok"}]}},
      {"type":"assistant","uuid":"a2","message":{"role":"assistant","content":[
        {"type":"tool_use","id":"dup","name":"First"},{"type":"tool_use","id":"dup","name":"Second"},
        {"type":"tool_use","id":"","name":"NoId"},{"type":"tool_use","id":"c3","name":"Third"}]}},
      {"type":"user","uuid":"u3","message":{"role":"user","content":[
        {"type":"tool_result","tool_use_id":"dup","content":"r1"},
        {"type":"tool_result","tool_use_id":"dup","content":"r2","is_error":true}]}},
      {"type":"user","uuid":"u4","message":{"role":"user","content":[
        {"type":"tool_result","tool_use_id":"nobody","content":"lost"},
        {"type":"tool_result","tool_use_id":"","content":"anonymous"},
        {"type":"tool_result","tool_use_id":"c3","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]},
        {"type":"tool_result","tool_use_id":"c3","content":"again"}]}}])"),
            (Lines{"user u0 [text(go)]", "assistant a1:assistant:0 text=ok thinking=",
                   "call a2:tool_call:0 dup First -> r2 (error)", "call a2:tool_call:1 dup Second -> r1",
                   "call a2:tool_call:2  NoId", "call a2:tool_call:3 c3 Third -> a\nb",
                   "result u4:tool_result:0 nobody lost", "result u4:tool_result:1  anonymous",
                   "result u4:tool_result:3 c3 again"}));
}

TEST(HistoryNormalizerTest, AMergedCallTakesTheResultsTime) {
  const QList<BorvikHistoryItemPtr> items = BorvikHistoryNormalizer::normalize(parsedLines(R"([
      {"type":"assistant","uuid":"a","timestamp":"2024-01-02T03:04:05.000Z",
       "message":{"role":"assistant","content":[{"type":"tool_use","id":"c","name":"Read"}]}},
      {"type":"user","uuid":"u","timestamp":"2024-01-02T03:04:09.500Z",
       "message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"c","content":"x"},
                                            {"type":"text","text":"and a note"}]}}])"));
  // The result moves up into the call of the earlier line, and the text left in the user line
  // still becomes a user item under the plain line id.
  ASSERT_EQ(describeAll(items), (Lines{"call a:tool_call:0 c Read -> x", "user u [text(and a note)]"}));
  const auto* call = items[0]->as<BorvikToolCallHistoryItem>();
  // Merging must leave the call's own time alone; the time of the user line goes to the separate
  // result field, milliseconds included.
  EXPECT_EQ(call->timestamp, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
  EXPECT_EQ(call->resultTimestamp, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 9, 500), Qt::UTC));
}

// ---- user lines ----------------------------------------------------------------------------------------------

TEST(HistoryNormalizerTest, UserQueriesWithFilesAndImages) {
  EXPECT_EQ(normalized(R"([
      {"type":"user","uuid":"split","message":{"role":"user","content":[
        {"type":"text","text":"<user_query>hello "},{"type":"text","text":"world</user_query>"}]}},
      {"type":"user","uuid":"file","message":{"role":"user","content":[
        {"type":"text","text":"<user_query>compare @\"/c/a b.pdf\" with the draft</user_query>"},
        {"type":"input_file","file_path":"/c/a b.pdf"}]}},
      {"type":"user","uuid":"image","message":{"role":"user","content":[
        {"type":"text","text":"<user_query>see @image#1:scan.png please</user_query>"},
        {"type":"image_blob_ref","blob_path":"/b/1.png","mime":"image/png","original_filename":"scan.png"},
        {"type":"image_blob_ref","blob_path":"/b/2.png","original_filename":"other.png"}]}},
      {"type":"user","uuid":"numbered","message":{"role":"user","content":[
        {"type":"text","text":"<user_query>first @image#2:renamed.png\u3000then @image#1:a.png</user_query>"},
        {"type":"image_blob_ref","blob_path":"/b/a.png","original_filename":"a.png"},
        {"type":"image_blob_ref","blob_path":"/b/c.png","original_filename":"c.png"}]}},
      {"type":"user","uuid":"extracted","message":{"role":"user","content":[
        {"type":"text","text":"<user_query>@image#1:x.png what is this</user_query>"},
        {"type":"text","text":"<user_query><image_local_path>/img/x.png</image_local_path></user_query>"}]}},
      {"type":"user","uuid":"refs","message":{"role":"user","content":[
        {"type":"text","text":"<user_references>\n  \"/c/a.pdf\"  \n\"/c/b.txt\"\nnot quoted\n</user_references>\n<user_query>@\"/c/a.pdf\" @\"/c/b.txt\" summarise</user_query>"},
        {"type":"input_file","file_path":"/c/a.pdf"}]}}])"),
            (Lines{"user split [text(hello world)]",
                   "user file [text(compare) | file(/c/a b.pdf a b.pdf) | text(with the draft)]",
                   "user image [text(see) | image(/b/1.png scan.png) | text(please)]",
                   "user numbered [text(first) | image(/b/c.png c.png) | text(then) | image(/b/a.png a.png)]",
                   "user extracted [image(/img/x.png x.png) | text(what is this)]",
                   "user refs [file(/c/a.pdf a.pdf) | file(/c/b.txt b.txt) | text(summarise)]"}));
}

TEST(HistoryNormalizerTest, UserLinesWithoutQueries) {
  // Without a query element the parts keep the order of the blocks. The text in "blocks" loses its
  // file token and the blanks before the break, its four line breaks shrink to two, and the blank
  // text gives no part. A "file_ref" to a .jpg stays a file, as the type outweighs the extension.
  // In "dedup" the references element stays visible as text, since its paths lack the leading @ of
  // a token, and only new.doc is added, after the other parts. Empty and absent content both give
  // a user item without parts.
  EXPECT_EQ(normalized(R"([
      {"type":"user","uuid":"plain","message":{"role":"user","content":"just words"}},
      {"type":"user","uuid":"blocks","message":{"role":"user","content":[
        {"type":"input_file","file_path":"/c/a.pdf"},{"type":"text","text":"look at @\"/c/a.pdf\"  \n\n\n\nnow"},
        {"type":"text","text":"   "},{"type":"image_blob_ref","blob_path":"/b/p.png"},
        {"type":"file_ref","path":"/c/pic.jpg"},{"type":"file_blob_ref","blob_path":"/c/blob.bin","size":12}]}},
      {"type":"user","uuid":"dedup","message":{"role":"user","content":[
        {"type":"input_file","file_path":"/c/a.pdf"},
        {"type":"text","text":"<user_references>\n\"/c/a.pdf\"\n\"/c/new.doc\"\n</user_references>"}]}},
      {"type":"user","uuid":"onlyimage","message":{"role":"user","content":[
        {"type":"text","text":"<user_query><image_local_path>/img/y.png</image_local_path></user_query>"}]}},
      {"type":"user","uuid":"empty","message":{"role":"user","content":[]}},
      {"type":"user","uuid":"nocontent","message":{"role":"user"}}])"),
            (Lines{"user plain [text(just words)]",
                   "user blocks [file(/c/a.pdf a.pdf) | text(look at\n\nnow) | image(/b/p.png p.png) | "
                   "file(/c/pic.jpg pic.jpg) | file(/c/blob.bin blob.bin)]",
                   "user dedup [file(/c/a.pdf a.pdf) | text(<user_references>\n\"/c/a.pdf\"\n\"/c/new.doc\"\n"
                   "</user_references>) | file(/c/new.doc new.doc)]",
                   "user onlyimage [image(/img/y.png y.png)]", "user empty []", "user nocontent []"}));
}

TEST(HistoryNormalizerTest, SyntheticUserNotices) {
  // Lines with the user role become system items when the compact flag is true or when their text
  // is a known notice. The summary is cleaned like a user's query, so its four line breaks become
  // two. A tool result next to the interruption notice is not lost: it keeps its own item and its
  // position 1. A flag that is present but false leaves an ordinary user line.
  EXPECT_EQ(normalized(R"([
      {"type":"user","uuid":"c","isCompactSummary":true,"message":{"role":"user","content":
        "<user_query>Summary:  \n\n\n\nthe case so far</user_query>"}},
      {"type":"user","uuid":"i","message":{"role":"user","content":[{"type":"text","text":"[Request interrupted by user]"},
        {"type":"tool_result","tool_use_id":"c9","content":"partial"}]}},
      {"type":"user","uuid":"m","message":{"role":"user","content":"Output token limit hit. Resume directly."}},
      {"type":"user","uuid":"f","isCompactSummary":false,"message":{"role":"user","content":"fine"}}])"),
            (Lines{"system c BorvikMessagePhase.compactSummary Summary:\n\nthe case so far",
                   "system i BorvikMessagePhase.interruption [Request interrupted by user]",
                   "result i:tool_result:1 c9 partial",
                   "system m BorvikMessagePhase.maxOutputTokensRecovery Output token limit hit. Resume directly.",
                   "user f [text(fine)]"}));
}

TEST(HistoryNormalizerTest, CleaningTheUsersText) {
  // Both paths end in .pdf, but the second block is an image by its type. Only tokens of file
  // attachments are removed, so the one for b.pdf must survive in the second case.
  const QList<QVariantMap> files = {
      QVariantMap{{"type", "input_file"}, {"file_path", "/c/a.pdf"}},
      QVariantMap{{"type", "image_blob_ref"}, {"blob_path", "/c/b.pdf"}},
  };
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each removed token, marker or path element leaves one blank behind, so the words on its two
  // sides cannot run together: "x", blank, token, blank, "y" ends with three blanks. In the third
  // case the tab ends the name scan.png and is kept, and a marker with an empty name,
  // "@image#22:", is removed as well. "@image#x:" has no number and so is not a marker.
  const Case cases[] = {
      {"  a  \t\nb \n\n\n\nc\n\n\nd  ", "a\nb\n\nc\n\nd"},
      {"x @\"/c/a.pdf\" y @\"/c/b.pdf\"", "x   y @\"/c/b.pdf\""},
      {"pic @image#1:scan.png\tand @image#22: <image_local_path>/p</image_local_path> end", "pic  \tand     end"},
      {"@image#x:y stays", "@image#x:y stays"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_cleanDisplayUserQueryText(QString::fromUtf8(c.text), files).toStdString(), c.expected) << c.text;
  }
  // The "x" between the elements is dropped because it lies outside any query. The blank query
  // adds no line, otherwise two line breaks would stand between the words.
  EXPECT_EQ(_displayUserQueryText("<user_query> one </user_query>x<user_query>\n</user_query><user_query>two</user_query>",
                                  {}),
            "one\ntwo");
}

TEST(HistoryNormalizerTest, PromptAttachmentsAreExtractedOnce) {
  const QList<QVariantMap> blocks = _extractUserPromptAttachments(
      "<image_local_path> /i/a.png </image_local_path><image_local_path>/i/a.png</image_local_path>"
      "<image_local_path>  </image_local_path><user_references>\n\"/d/x.docx\"\n\"/d/x.docx\"\n\"/i/a.png\"\n"
      "</user_references>");
  // Seven entries shrink to three: the image path is trimmed and its repeat dropped, the blank
  // path gives nothing, and x.docx counts once.
  ASSERT_EQ(blocks.size(), 3);
  // The path, the media type and the name are each stored under two or more keys, and the media
  // type is derived from the .png extension.
  EXPECT_EQ(compactJson(blocks[0]), R"({"blob_path":"/i/a.png","kind":"image","mime":"image/png",)"
                                    R"("mimeType":"image/png","name":"a.png","original_filename":"a.png",)"
                                    R"("path":"/i/a.png","type":"image_blob_ref"})");
  EXPECT_EQ(blocks[1].value("file_path"), "/d/x.docx");
  EXPECT_EQ(blocks[2].value("type"), "input_file") << "a referenced image path is a file: another identity";
}

// ---- other lines ---------------------------------------------------------------------------------------------

TEST(HistoryNormalizerTest, SystemAttachmentAndUnknownLines) {
  // The phase is looked up before the subtype, so s4 is not an error although its subtype is
  // "api_error". An unlisted subtype with a harmless level gives unknown (s5), a number as content
  // becomes text, and metadata that is a list is ignored. An attachment line takes its phase from
  // the inner type and its metadata from "data"; a broken one still gives an item. The message's
  // role wins over the line's type, so r1 is unknown despite "assistant", and the type serves only
  // when the role is missing (r2).
  EXPECT_EQ(normalized(R"([
      {"type":"system","uuid":"s1","subtype":"api_error","content":"429","metadata":{"retry":2}},
      {"type":"system","uuid":"s2","level":"error","content":"boom"},
      {"type":"system","uuid":"s3","subtype":"compact_boundary","level":"info","content":"Conversation compacted"},
      {"type":"system","uuid":"s4","phase":"max_turns_reached","subtype":"api_error"},
      {"type":"system","uuid":"s5","subtype":"informational","level":"info","content":7,"metadata":[1]},
      {"type":"attachment","uuid":"t1","attachment":{"type":"max_turns_reached","data":{"maxTurns":50}}},
      {"type":"attachment","uuid":"t2","attachment":"broken"},
      {"type":"progress","uuid":"p1","message":{"content":"x"}},
      {"type":"assistant","uuid":"r1","message":{"role":"tool","content":"x"}},
      {"type":"assistant","uuid":"r2","message":{"content":"role from the line type"}},
      {"uuid":"r3"}])"),
            (Lines{R"(system s1 BorvikMessagePhase.error 429 {"retry":2})", "system s2 BorvikMessagePhase.error boom",
                   "system s3 BorvikMessagePhase.compactBoundary Conversation compacted",
                   "system s4 BorvikMessagePhase.maxTurnsReached ",
                   "system s5 BorvikMessagePhase.unknown 7",
                   R"(system t1 BorvikMessagePhase.maxTurnsReached  {"maxTurns":50})",
                   "system t2 BorvikMessagePhase.unknown ", "unknown p1", "unknown r1",
                   "assistant r2:assistant:0 text=role from the line type thinking=", "unknown r3"}));
}

TEST(HistoryNormalizerTest, IdsAndEnvelope) {
  const QList<QVariantMap> lines = parsedLines(R"([
      {"type":"user","uuid":"u","id":"i","conversationId":"c","sessionId":" s ","message":{"content":"a"}},
      {"type":"user","uuid":null,"id":"i","message":{"content":"b"}},
      {"type":"user","conversationId":"c","message":{"content":"c"}},
      {"type":"user","uuid":"","message":{"content":"d"}},
      {"type":"user","uuid":42,"message":{"content":"e"}},
      {"type":"user","message":{"content":"f"}},
      {"type":"user","uuid":null,"id":null,"conversationId":null,"sessionId":"","message":{"content":"g"}}])");
  const QList<BorvikHistoryItemPtr> items = BorvikHistoryNormalizer::normalize(lines);
  ASSERT_EQ(items.size(), 7);
  // Only null or a missing key moves on to the next candidate: the empty "uuid" of the fourth line
  // is taken as it is, and the number 42 becomes text. The last two lines have no usable value and
  // fall back to their zero-based positions, 5 and 6.
  const QStringList ids = {"u", "i", "c", "", "42", "history_5", "history_6"};
  for (qsizetype i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->id, ids[i]) << i;
  // The session id is trimmed, and an empty one counts as absent, unlike an empty item id.
  EXPECT_EQ(items[0]->sessionId, "s");
  EXPECT_EQ(items[0]->conversationId, "c");
  // The raw line is kept unchanged, so the session id in it still has its blanks.
  EXPECT_EQ(items[0]->raw, lines[0]);
  EXPECT_EQ(items[6]->sessionId, std::nullopt);
  EXPECT_EQ(items[6]->conversationId, std::nullopt);
}

TEST(HistoryNormalizerTest, PublicPayloadTurnsThePromptIdIntoTheConversationId) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // What counts for "conversationId" is the key, not its value: a null stored there blocks the
  // prompt id just as "c" does. A null prompt id is removed without leaving a conversation id
  // behind.
  const Case cases[] = {
      {R"({"uuid":"u","promptId":"p"})", R"({"conversationId":"p","uuid":"u"})"},
      {R"({"promptId":"p","conversationId":"c"})", R"({"conversationId":"c"})"},
      {R"({"promptId":"p","conversationId":null})", R"({"conversationId":null})"},
      {R"({"promptId":null})", R"({})"},
      {R"({"uuid":"u"})", R"({"uuid":"u"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactJson(_historyPublicPayload(jsonToVariant(nlohmann::json::parse(c.line)).toMap())).toStdString(),
              c.expected)
        << c.line;
  }
}

TEST(HistoryNormalizerTest, Timestamps) {
  // The same moment as 1700000000 seconds after the epoch, the value that the first cases write in
  // different forms.
  const QDateTime expected(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC);
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  struct Case {
    QVariant value;
    QDateTime expected;
  };
  // The pair 99999999999 and 100000000000 sits on both sides of the limit: the first is multiplied
  // by 1000, the second is already milliseconds. A fraction of a second is cut off, digits in a
  // text are read as a number, and 06:13:20 at +0800 is 22:13:20 UTC on the day before. A boolean
  // does not count as 1. 1e20 does not fit into 64 bits, and 9000000000000000000 fits but is
  // beyond the accepted range, while 8640000000000000 still converts.
  const Case cases[] = {
      {qlonglong(1700000000), expected},
      {qlonglong(1700000000000), expected},
      {1700000000.9, expected},
      {QString("1700000000"), expected},
      {QString("2023-11-14T22:13:20.000Z"), expected},
      {QString("2023-11-15 06:13:20+0800"), expected},
      {qlonglong(99999999999), QDateTime::fromMSecsSinceEpoch(99999999999000, Qt::UTC)},
      {qlonglong(100000000000), QDateTime::fromMSecsSinceEpoch(100000000000, Qt::UTC)},
      {QVariant(), epoch},
      {QVariant::fromValue(nullptr), epoch},
      {QString(""), epoch},
      {QString("yesterday"), epoch},
      {qlonglong(0), epoch},
      {qlonglong(-5), epoch},
      {true, epoch},
      {1e20, epoch},
      {qlonglong(9000000000000000000), epoch},
      {qlonglong(8640000000000000), QDateTime::fromMSecsSinceEpoch(8640000000000000, Qt::UTC)},
  };
  for (const Case& c : cases) {
    const QDateTime time = _historyTimestamp(c.value);
    EXPECT_EQ(time, c.expected) << compactJson(c.value).toStdString() << " gave " << time.toString(Qt::ISODateWithMs).toStdString();
    // Needed besides the comparison above, because QDateTime equality compares the moment and
    // would accept the same moment in local time.
    EXPECT_EQ(time.timeSpec(), Qt::UTC);
  }
  // A text without a zone is taken as local time. Only the time spec is checked, as the moment
  // itself depends on the zone of the machine that runs the test.
  EXPECT_EQ(_historyTimestamp(QString("2023-11-14 22:13:20")).timeSpec(), Qt::LocalTime);
}

TEST(HistoryNormalizerTest, AnOutOfRangeTimestampSpoilsOnlyItsLine) {
  // A double such as 1e300 has no integer form, so the range must be checked before it is
  // converted. The first line falls back to the epoch, and the second keeps its own time.
  const QList<BorvikHistoryItemPtr> items = BorvikHistoryNormalizer::normalize(parsedLines(R"([
      {"type":"user","uuid":"u1","timestamp":1e300,"message":{"content":"a"}},
      {"type":"user","uuid":"u2","timestamp":1700000000,"message":{"content":"b"}}])"));
  ASSERT_EQ(describeAll(items), (Lines{"user u1 [text(a)]", "user u2 [text(b)]"}));
  EXPECT_EQ(items[0]->timestamp.toMSecsSinceEpoch(), 0);
  EXPECT_EQ(items[1]->timestamp.toMSecsSinceEpoch(), 1700000000000);
}

// ---- attachments and parts -----------------------------------------------------------------------------------

TEST(HistoryAttachmentTest, FromMap) {
  struct Case {
    const char* block;
    const char* expected;  // toJson of the attachment, or "none"
  };
  // A clear type decides first: "input_file" with a .png path stays a file without a media type.
  // With no type the extension makes the same path an image, and an image media type outweighs
  // "kind":"file". The blob path is preferred to the file path, names are trimmed or else taken
  // from the last path segment, and the size "12" becomes a number. A missing or empty path gives
  // no attachment. The order of the keys in the expected text matters too, since whole dumps are
  // compared.
  const Case cases[] = {
      {R"({"type":"image_blob_ref","blob_path":"/b/x","mime":"image/jpeg","original_filename":"Scan.JPG"})",
       R"({"type":"image","path":"/b/x","kind":"image","mimeType":"image/jpeg","name":"Scan.JPG"})"},
      {R"({"type":"image","path":"/b/y.heic","id":"a1","sizeBytes":10})",
       R"({"type":"image","path":"/b/y.heic","kind":"image","id":"a1","name":"y.heic","sizeBytes":10})"},
      {R"({"type":"input_file","file_path":"/c/a.png"})", R"({"type":"file","path":"/c/a.png","kind":"file","name":"a.png"})"},
      {R"({"file_path":"/c/a.png"})",
       R"({"type":"image","path":"/c/a.png","kind":"image","mimeType":"image/png","name":"a.png"})"},
      {R"({"kind":"file","mime_type":"image/gif","blobPath":"/g","filePath":"/f"})",
       R"({"type":"image","path":"/g","kind":"image","mimeType":"image/gif","name":"g"})"},
      {R"({"type":"file","path":"/d/r.txt","file_name":" Report ","size_bytes":"12","attachment_id":"z"})",
       R"({"type":"file","path":"/d/r.txt","kind":"file","id":"z","name":"Report","sizeBytes":12})"},
      {R"({"type":"file_blob_ref","blob_path":"/x/doc"})", R"({"type":"file","path":"/x/doc","kind":"file","name":"doc"})"},
      {R"({"type":"text","text":"no path"})", "none"},
      {R"({"type":"image_blob_ref","blob_path":""})", "none"},
  };
  for (const Case& c : cases) {
    const std::optional<BorvikHistoryAttachment> attachment =
        BorvikHistoryAttachment::fromMap(jsonToVariant(nlohmann::json::parse(c.block)).toMap());
    EXPECT_EQ(attachment ? attachment->toJson().dump() : std::string("none"), c.expected) << c.block;
  }
}

TEST(HistoryAttachmentTest, FactoriesAndContentBlockForm) {
  const BorvikHistoryAttachment image = BorvikHistoryAttachment::image("/i/scan.heic");
  // The .heic extension yields no media type, so the block form below has no key for it either.
  EXPECT_EQ(image.mimeType, std::nullopt);
  EXPECT_EQ(image.name, "scan.heic");
  EXPECT_EQ(toString(image.kind), "BorvikHistoryAttachmentKind.image");
  EXPECT_EQ(image.toContentBlockJson().dump(),
            R"({"type":"image_blob_ref","path":"/i/scan.heic","kind":"image","name":"scan.heic",)"
            R"("blob_path":"/i/scan.heic","original_filename":"scan.heic"})");
  // The braces hold the id, the media type, the name and the size in that order. The empty name is
  // left out of the block form instead of being written as an empty text.
  const BorvikHistoryAttachment file =
      BorvikHistoryAttachment::file("/d/a.pdf", {"f1", QStringLiteral("application/pdf"), QStringLiteral(""), 5});
  EXPECT_EQ(file.toContentBlockJson().dump(),
            R"({"type":"input_file","path":"/d/a.pdf","kind":"file","id":"f1","sizeBytes":5,"file_path":"/d/a.pdf",)"
            R"("mimeType":"application/pdf"})");
  EXPECT_EQ(toString(file.kind), "BorvikHistoryAttachmentKind.file");
  // The content block form reads back as the same attachment.
  for (const BorvikHistoryAttachment& attachment :
       {image, BorvikHistoryAttachment::file("/d/b.pdf", {"f2", QStringLiteral("application/pdf"), QStringLiteral("Brief"), 7}),
        BorvikHistoryAttachment::image("/j.jpg", {"i", std::nullopt, QStringLiteral("J"), 3})}) {
    // These attachments have names because a missing one is filled from the path on reading: the
    // file above, with its empty name, would come back as "a.pdf". No media type is given for
    // /j.jpg, so the factory and fromMap must settle on the same value.
    EXPECT_EQ(BorvikHistoryAttachment::fromMap(attachment.toContentBlockMap()), attachment)
        << attachment.toJson().dump();
  }
}

TEST(HistoryAttachmentTest, UserPartsFromBlocks) {
  const QList<BorvikHistoryUserPartPtr> parts = BorvikHistoryUserPart::fromContentBlocks({
      QVariantMap{{"type", "text"}, {"text", " keep blanks "}},
      QVariantMap{{"type", "input_text"}, {"text", "  "}},
      QVariantMap{{"type", "image_blob_ref"}, {"blob_path", "/p.png"}},
      QVariantMap{{"type", "input_file"}, {"file_path", "/d.pdf"}},
      QVariantMap{{"type", "audio"}},
  });
  // The blank text and the audio block, which has no path, give no part, and the rest keep their
  // order. Text with words keeps its outer blanks, as no cleaning happens at this level.
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(parts[0]->toJson().dump(), R"({"type":"text","text":" keep blanks "})");
  EXPECT_EQ(parts[1]->kind(), BorvikHistoryUserPart::Kind::image);
  EXPECT_EQ(parts[1]->toJson().dump(),
            R"({"type":"image","path":"/p.png","kind":"image","mimeType":"image/png","name":"p.png"})");
  EXPECT_NE(parts[2]->as<BorvikHistoryFilePart>(), nullptr);
}

}  // namespace
}  // namespace dorvane
