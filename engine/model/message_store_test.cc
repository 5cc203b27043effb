/*
 * Runs a MessageStore against real files in a temporary folder and checks both halves of its work:
 * the exact lines an append writes, and the messages, replacement records and last id that come
 * back. Transcripts get there either through the store or by writing raw text behind its back,
 * which stands in for crashes, other programs and odd input. The shared store has a cache, so
 * appends and reads hand parsed lines on to later reads; a second store without one parses the
 * whole file and gives the answer to compare with. Parent ids come from the store's memory of each
 * session's last message, so the order of appends and look-ups matters in the chain tests.
 */
#include "model/message_store.h"

#include "base/json_parse.h"
#include "base/time_util.h"
#include "testing/deep_json.h"
#include "testing/heap_in_use.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace borvik {
namespace {

using nlohmann::json;

// A transcript timestamp written just now.
bool ParseTimestampCheck(const std::string& text) {
  // The text must have the 24 characters of the form "2025-03-04T05:06:07.089Z", milliseconds
  // included, and lie less than a minute from now on either side. An unparsable text gives an
  // empty `ms`, which is tested before it is dereferenced.
  const auto ms = common::ParseTimestampToMs(text);
  return text.size() == 24 && text.back() == 'Z' && ms && std::abs(*ms - common::NowMs()) < 60000;
}

// Gives each test an empty folder, a captured log and a store with its own cache, so neither
// files, log lines nor remembered ids carry over from one test to the next.
class MessageStoreTest : public ::testing::Test {
 protected:
  // Two levels below the temporary folder, neither of which exists at first, so the store's
  // constructor has to create the parents as well.
  std::filesystem::path Dir() const { return dir_.path() / "projects" / "case"; }

  // The raw lines on disk, without going through the store's reader. Blank lines stay in as empty
  // strings, and a last line without its newline counts too.
  std::vector<std::string> FileLines(const std::string& session) const {
    std::vector<std::string> lines;
    std::istringstream in(testing::TempDir::ReadFile(store_.TranscriptPath(session)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Strict parsing and `at` make a malformed or absent line throw, so the test fails there instead
  // of reading past the end.
  json FileLine(const std::string& session, std::size_t index) const {
    return json::parse(FileLines(session).at(index));
  }
  // Replaces the file without telling `store_`: its remembered last id and its cached lines stay
  // as they were, and the next read has to notice the change itself.
  void WriteTranscript(const std::string& session, const std::string& content) {
    dir_.WriteFile(std::filesystem::relative(store_.TranscriptPath(session), dir_.path()), content);
  }
  static std::shared_ptr<UserMessage> User(const std::string& text) { return std::make_shared<UserMessage>(text); }

  // Every message of the history as its transcript line, for comparing whole histories.
  static std::vector<std::string> Lines(const std::vector<std::shared_ptr<Message>>& history) {
    // The library keeps object keys sorted, so equal messages give equal text whatever order their
    // fields were set in.
    std::vector<std::string> lines;
    for (const auto& message : history) lines.push_back(message->ToTranscriptJsonl().dump());
    return lines;
  }
  // What a store that never read the transcript before makes of it now.
  std::vector<std::string> FreshHistory(const std::string& session) const {
    // The temporary store has no cache, so it parses every line from the file; this makes it the
    // yardstick for what `store_` returns from kept lines.
    return Lines(MessageStore(Dir(), log_.logger()).GetHistory(session));
  }

  // Declaration order counts here: `store_` is initialised from `dir_` and `log_`, so both must be
  // constructed before it and destroyed after it.
  testing::TempDir dir_;
  testing::LogCapture log_;
  // As the session manager makes them: readers parse only what was written since the last read.
  MessageStore store_{Dir(), log_.logger(), std::make_shared<TranscriptCache>()};
};

TEST_F(MessageStoreTest, CreatesFolderAndNamesTranscriptAfterSession) {
  EXPECT_TRUE(std::filesystem::is_directory(Dir()));
  EXPECT_EQ(store_.TranscriptPath("abc"), Dir() / "abc.jsonl");
}

// Pins the file format byte for byte. Keys come out in alphabetical order, an empty parent is
// written as null, and the store itself adds "sessionId" to what the message produces.
TEST_F(MessageStoreTest, WritesExactLinesAndChainsParents) {
  auto first = User("héllo");
  first->uuid = "u-1";
  first->timestamp = "2025-03-04T05:06:07.089Z";
  // The caller's value must not survive: the parent is taken from the store's memory, which holds
  // nothing for this session yet.
  first->parent_uuid = "stale";
  first->prompt_id = "p-1";
  ASSERT_TRUE(store_.AppendMessage("s", first));
  EXPECT_EQ(first->parent_uuid, "");  // replaced by the (empty) cached parent

  auto second = std::make_shared<AssistantMessage>("ok");
  second->parent_uuid = "elsewhere";
  // The uuid and timestamp were left empty, so the append fills them in on the caller's own
  // object; the expected text below is built from those values.
  ASSERT_TRUE(store_.AppendMessage("s", second));
  EXPECT_EQ(second->uuid.size(), 36u);
  EXPECT_TRUE(ParseTimestampCheck(second->timestamp));
  EXPECT_EQ(second->parent_uuid, "u-1");

  EXPECT_EQ(testing::TempDir::ReadFile(store_.TranscriptPath("s")),
            R"({"message":{"content":[{"text":"héllo","type":"text"}],"role":"user"},"parentUuid":null,)"
            R"("promptId":"p-1","sessionId":"s","timestamp":"2025-03-04T05:06:07.089Z","type":"user","uuid":"u-1"})"
            "\n"
            R"({"message":{"content":[{"text":"ok","type":"text"}],"id":"msg_)" +
                second->uuid +
                R"(","role":"assistant","stop_reason":"end_turn","type":"message"},"parentUuid":"u-1",)"
                R"("sessionId":"s","timestamp":")" +
                second->timestamp + R"(","type":"assistant","uuid":")" + second->uuid + "\"}\n");
  EXPECT_EQ(store_.GetLastMessageId("s"), second->uuid);
}

// Three blocks become three lines with one shared message id and a parent chain through them.
// Reading joins neighbouring lines with that id again, so the split shows in the file but not in
// the history.
TEST_F(MessageStoreTest, SplitsAssistantMessageIntoChainedLinesAndJoinsThemOnRead) {
  auto question = User("q");
  ASSERT_TRUE(store_.AppendMessage("s", question));
  auto answer = std::make_shared<AssistantMessage>(std::vector<ContentBlock>{
      TextBlock{"let me look"}, ToolUseBlock{"c1", "Read", {{"path", "a"}}}, ToolUseBlock{"c2", "Glob", {}}});
  answer->usage = TokenUsage{5, 6, 11, 0};
  answer->model = "m";
  ASSERT_TRUE(store_.AppendMessage("s", answer));
  EXPECT_EQ(answer->content.size(), 3u);  // the caller keeps every block

  const auto lines = FileLines("s");
  // One line for the question and three for the answer's blocks.
  ASSERT_EQ(lines.size(), 4u);
  std::string previous = question->uuid;
  for (std::size_t i = 1; i < 4; ++i) {
    const json line = json::parse(lines[i]);
    EXPECT_EQ(line["type"], "assistant");
    EXPECT_EQ(line["parentUuid"], previous);
    // The answer has no id of its own, so the store derives one from its uuid and puts it on each
    // part; without a common id the reader could not join them.
    EXPECT_EQ(line["message"]["id"], "msg_" + answer->uuid);
    EXPECT_EQ(line["message"]["content"].size(), 1u);
    EXPECT_EQ(line["message"]["model"], "m");
    // The parts are copies of one header, hence the same model, usage and timestamp.
    EXPECT_EQ(line["timestamp"], answer->timestamp);
    // Only the first part keeps the message's uuid; the later ones get new uuids, so that each can
    // be named as a parent.
    if (i == 1) {
      EXPECT_EQ(line["uuid"], answer->uuid);
    }
    previous = line["uuid"];
  }
  EXPECT_EQ(json::parse(lines[2])["message"]["stop_reason"], "tool_use");
  EXPECT_EQ(json::parse(lines[1])["message"]["stop_reason"], "end_turn");

  auto next = User("next");
  ASSERT_TRUE(store_.AppendMessage("s", next));
  EXPECT_EQ(next->parent_uuid, previous);  // names the last block's line

  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 3u);
  const auto* joined = dynamic_cast<const AssistantMessage*>(history[1].get());
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->content, answer->content);
  // Joining appends blocks to the first line's entry and leaves its uuid and parent alone, so the
  // whole message has the identity it was written with.
  EXPECT_EQ(joined->uuid, answer->uuid);
  EXPECT_EQ(joined->parent_uuid, question->uuid);
  EXPECT_EQ(joined->id, "msg_" + answer->uuid);
  // Each part carries the full usage and the join overwrites rather than adds, so 5 input tokens
  // stay 5 and do not become 15.
  EXPECT_EQ(joined->usage, answer->usage);
  EXPECT_EQ(joined->stop_reason, "tool_use");  // the later line's reason wins
  EXPECT_EQ(history[2]->text(), "next");
}

TEST_F(MessageStoreTest, SingleBlockAssistantReadsBackWithGeneratedId) {
  auto answer = std::make_shared<AssistantMessage>("one");
  ASSERT_TRUE(store_.AppendMessage("s", answer));
  ASSERT_EQ(FileLines("s").size(), 1u);
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(dynamic_cast<const AssistantMessage&>(*history[0]).id, "msg_" + answer->uuid);
}

// Two assistant lines are one message only if both have an id, the ids are equal and no other
// entry stands between them. The attachment in the third case therefore leaves three entries, and
// two lines without ids stay two.
TEST_F(MessageStoreTest, AssistantLinesJoinOnlyWhenAdjacentWithEqualIds) {
  const std::string a1 = R"({"type":"assistant","uuid":"1","message":{"id":"A","content":"x"}})";
  const std::string a2 = R"({"type":"assistant","uuid":"2","message":{"id":"A","content":"y"}})";
  const std::string b = R"({"type":"assistant","uuid":"3","message":{"id":"B","content":"z"}})";
  const std::string att = R"({"type":"attachment","uuid":"4","attachment":{"type":"t"}})";
  const std::string no_id = R"({"type":"assistant","uuid":"5","message":{"content":"w"}})";
  const struct {
    std::string file;
    std::size_t entries;
  } cases[] = {
      {a1 + "\n" + a2 + "\n", 1},
      {a1 + "\n" + b + "\n", 2},
      {a1 + "\n" + att + "\n" + a2 + "\n", 3},
      {no_id + "\n" + no_id + "\n", 2},
  };
  for (const auto& c : cases) {
    // The same session is rewritten in each round. The first two files have the same length, so a
    // kept copy of the first is told apart from the second by its digest alone.
    WriteTranscript("s", c.file);
    EXPECT_EQ(store_.GetHistory("s").size(), c.entries) << c.file;
  }
}

// Appending a replacement does not touch the remembered last id, so the message after it still
// names the message before it as parent.
TEST_F(MessageStoreTest, ContentReplacementsAreSkippedByTheParentChain) {
  auto first = User("a");
  ASSERT_TRUE(store_.AppendMessage("s", first));
  ASSERT_TRUE(store_.AppendContentReplacement("s", {{"tool_call_id", "c1"}, {"replacement", "short"}}));
  auto second = User("b");
  ASSERT_TRUE(store_.AppendMessage("s", second));
  EXPECT_EQ(second->parent_uuid, first->uuid);

  const json line = FileLine("s", 1);
  // Seven keys and no "parentUuid": the line stands outside the chain.
  EXPECT_EQ(line.size(), 7u);
  EXPECT_EQ(line["content"], "");
  EXPECT_EQ(line["replacement"], (json{{"tool_call_id", "c1"}, {"replacement", "short"}}));
  EXPECT_EQ(line["sessionId"], "s");
  EXPECT_EQ(line["subtype"], "content_replacement");
  EXPECT_EQ(line["type"], "system");
  EXPECT_EQ(line["uuid"].get<std::string>().size(), 36u);
  EXPECT_TRUE(ParseTimestampCheck(line["timestamp"]));

  // Content-replacement lines come back as system entries.
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[1]->type, "system");
  EXPECT_EQ(dynamic_cast<const SystemMessage&>(*history[1]).subtype, "content_replacement");
}

// A store that starts on an existing transcript learns the last id from the file. That look-up
// does count a replacement line, as it is a "system" line with a uuid, so here the chain runs
// through it, unlike in the store that wrote it.
TEST_F(MessageStoreTest, NewStoreContinuesTheChainFromTheFile) {
  ASSERT_TRUE(store_.AppendMessage("s", User("a")));
  ASSERT_TRUE(store_.AppendContentReplacement("s", {{"tool_call_id", "c"}}));
  const std::string replacement_uuid = FileLine("s", 1)["uuid"];

  MessageStore restarted(Dir(), log_.logger());
  // This call also has an effect: it remembers the id, which the append below then takes as its
  // parent. Appending alone does not search the file.
  EXPECT_EQ(restarted.GetLastMessageId("s"), replacement_uuid);
  auto next = std::make_shared<AssistantMessage>(
      std::vector<ContentBlock>{TextBlock{"t"}, ToolUseBlock{"c", "n", json::object()}});
  ASSERT_TRUE(restarted.AppendMessage("s", next));
  EXPECT_EQ(next->parent_uuid, replacement_uuid);
  auto after = User("after");
  ASSERT_TRUE(restarted.AppendMessage("s", after));
  EXPECT_EQ(after->parent_uuid, FileLine("s", 3)["uuid"]);
}

// The search runs from the end of the file: the unparsable line is logged and passed over, the
// tombstone and the attachment are not message types, and an empty uuid names nothing. The
// "message" line is the first to qualify, through its "id".
TEST_F(MessageStoreTest, LastMessageIdSkipsLinesThatDoNotCount) {
  WriteTranscript("s",
                  R"({"type":"user","uuid":"first","message":{"content":"a"}})"
                  "\n"
                  R"({"type":"message","id":"by-id","message":{"role":"user"}})"
                  "\n"
                  R"({"type":"user","uuid":""})"
                  "\n"
                  R"({"type":"attachment","uuid":"att"})"
                  "\n"
                  R"({"type":"tombstone","uuid":"tomb"})"
                  "\n"
                  "not json\n\n");
  EXPECT_EQ(store_.GetLastMessageId("s"), "by-id");
  EXPECT_TRUE(log_.Contains("[warning] Failed to parse last message for s: "));
  EXPECT_EQ(store_.GetLastMessageId("none"), std::nullopt);
}

// One transcript with most of the ways a line can be odd. Five lines give entries; the rest are
// dropped, and only those that raise a JSON error are logged.
TEST_F(MessageStoreTest, ReadsToleratingBadLines) {
  WriteTranscript("s",
                  R"({"type":"user","uuid":"1","message":{"role":"user","content":"a"}})"
                  "\n\n"
                  "{not json\n"
                  "[1,2]\n"
                  R"({"type":"summary","summary":"x"})"
                  "\n"
                  R"({"type":7})"
                  "\n"
                  R"({"type":"user","uuid":"no-body"})"
                  "\n"
                  R"({"type":"user","uuid":"bad","message":{"content":[{"type":"text","text":5}]}})"
                  "\n"
                  R"({"type":"system","uuid":"2","message":{"role":"","content":"as user"}})"
                  "\n"
                  R"({"type":"message","id":"x","parent_id":"y","conversation_id":"p","message":{"role":"assistant","content":"b"}})"
                  "\n"
                  R"({"type":"system","uuid":"3","subtype":"note"})"
                  "\n"
                  R"({"type":"tombstone","uuid":"4","targetUuid":"1"})");  // last line without "\n"
  // The array, the unknown type, the numeric type and the "user" line without a body yield no
  // entry and no error, so they vanish silently.
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[0]->uuid, "1");

  // A "system" line with a message body is read as a UserMessage that keeps the type "system"; its
  // empty role is filled in as "user".
  EXPECT_EQ(history[1]->type, "system");
  EXPECT_EQ(history[1]->role(), "user");
  EXPECT_EQ(history[1]->text(), "as user");
  EXPECT_NE(dynamic_cast<const UserMessage*>(history[1].get()), nullptr);

  const auto* assistant = dynamic_cast<const AssistantMessage*>(history[2].get());
  ASSERT_NE(assistant, nullptr);
  // For a "message" line the body's role decides the kind of entry. The uuid, parent and prompt id
  // are then found under their second names "id", "parent_id" and "conversation_id".
  EXPECT_EQ(assistant->type, "assistant");
  EXPECT_EQ(assistant->uuid, "x");
  EXPECT_EQ(assistant->parent_uuid, "y");
  EXPECT_EQ(assistant->prompt_id, "p");

  // Without a body the fields come from the line itself, and absent content reads as empty instead
  // of raising an error.
  const auto* system = dynamic_cast<const SystemMessage*>(history[3].get());
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->subtype, "note");
  EXPECT_EQ(system->content, "");
  EXPECT_EQ(dynamic_cast<const TombstoneMessage&>(*history[4]).target_uuid, "1");

  // Only the non-JSON line and the line with a mistyped field are reported.
  std::size_t warnings = 0;
  for (const auto& line : log_.Lines()) {
    if (line.rfind("[warning] Failed to parse JSONL line: ", 0) == 0) ++warnings;
  }
  // They are the line that starts "{not json" and the one whose text is the number 5. The total of
  // two log lines also shows that nothing else was reported.
  EXPECT_EQ(warnings, 2u);
  EXPECT_EQ(log_.Lines().size(), 2u);
}

// A stored line may nest twice as deep as a single value, which leaves room for the envelope
// around the deepest permitted input. Anything deeper is refused as a whole line.
TEST_F(MessageStoreTest, LinesNestedTooDeepAreSkippedAndBoundedValuesStillReadBack) {
  // The deepest arguments a model may send still read back inside the line's envelope.
  const json input = json::parse(testing::DeepJsonObject(kMaxJsonDepth));
  auto call = std::make_shared<AssistantMessage>(std::vector<ContentBlock>{ToolUseBlock{"t1", "Write", input}});
  ASSERT_TRUE(store_.AppendMessage("s", call));
  const std::string good = testing::TempDir::ReadFile(store_.TranscriptPath("s"));

  const std::string deep = testing::DeepJsonObject(testing::kHostileDepth);
  // The deep value sits in a tool call's input, in a replacement record and in a field no reader
  // asks for. The third line is lost as well, "after" included, because depth is checked while
  // parsing, before any field is looked at.
  WriteTranscript("s", good +
                           R"({"type":"assistant","uuid":"d","message":{"role":"assistant","content":[)"
                           R"({"type":"tool_use","id":"t2","name":"W","input":)" + deep + "}]}}\n" +
                           R"({"type":"content_replacement","replacement":)" + deep + "}\n" +
                           R"({"type":"user","uuid":"u","message":{"role":"user","content":"after"},"x":)" + deep +
                           "}\n");
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 1u);
  ASSERT_NE(history[0]->content_ptr(), nullptr);
  EXPECT_EQ(std::get<ToolUseBlock>(history[0]->content_ptr()->at(0)).input, input);
  EXPECT_TRUE(store_.GetContentReplacements("s").empty());
  // A new store is needed here: `store_` remembers the id from its own append and would answer
  // without reading the file. The new one has to step back over three refused lines to the good
  // one.
  MessageStore restarted(Dir(), log_.logger());
  EXPECT_EQ(restarted.GetLastMessageId("s"), history[0]->uuid);
  EXPECT_TRUE(log_.Contains("[warning] Failed to parse JSONL line: [json.exception.parse_error.101] parse error: "
                            "document nested deeper than 512 levels"));
  EXPECT_TRUE(log_.Contains("[warning] Failed to parse JSONL content replacement: "));
  EXPECT_TRUE(log_.Contains("[warning] Failed to parse last message for s: "));
}

// \xFF can occur nowhere in UTF-8, and \xC3 opens a two-byte sequence that the closing quote does
// not complete. The text is repaired before it is parsed, so the quote still ends the string and
// the line survives.
TEST_F(MessageStoreTest, StoredTextThatIsNotUtf8ReadsBackWithReplacements) {
  WriteTranscript("s", "{\"type\":\"assistant\",\"uuid\":\"a\",\"message\":{\"role\":\"assistant\",\"model\":\"m\xFF\","
                       "\"content\":[{\"type\":\"text\",\"text\":\"hi\xC3\"}]}}\n");
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 1u);
  const auto& assistant = dynamic_cast<const AssistantMessage&>(*history[0]);
  EXPECT_EQ(assistant.model, "m\xEF\xBF\xBD");
  EXPECT_EQ(assistant.text(), "hi\xEF\xBF\xBD");
  // The look-up of the last id parses lines in the same tolerant way, so the damaged line still
  // counts.
  EXPECT_EQ(store_.GetLastMessageId("s"), "a");
}

// Flags that are set come back set, and a flag that is not set is left out of the line altogether
// instead of being written as false.
TEST_F(MessageStoreTest, EnvelopeFlagsRoundTrip) {
  auto summary = User("summary");
  summary->is_compact_summary = true;
  summary->is_visible_in_transcript_only = true;
  ASSERT_TRUE(store_.AppendMessage("s", summary));
  ASSERT_TRUE(store_.AppendMessage("s", User("plain")));
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 2u);
  const auto& read = dynamic_cast<const UserMessage&>(*history[0]);
  EXPECT_TRUE(read.is_compact_summary);
  EXPECT_TRUE(read.is_visible_in_transcript_only);
  EXPECT_FALSE(dynamic_cast<const UserMessage&>(*history[1]).is_compact_summary);
  EXPECT_FALSE(FileLine("s", 1).contains("isCompactSummary"));
}

// A limit cuts only when it is positive and smaller than the number of entries: 2 of 5 drops the
// first three, while 5, 6, 0 and -1 return the whole history.
TEST_F(MessageStoreTest, LimitKeepsNewestEntries) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store_.AppendMessage("s", User(std::to_string(i))));
  const std::pair<int32_t, std::vector<std::string>> cases[] = {
      {2, {"3", "4"}},
      {1, {"4"}},
      {5, {"0", "1", "2", "3", "4"}},
      {6, {"0", "1", "2", "3", "4"}},
      {0, {"0", "1", "2", "3", "4"}},
      {-1, {"0", "1", "2", "3", "4"}},
  };
  for (const auto& [limit, expected] : cases) {
    std::vector<std::string> texts;
    for (const auto& message : store_.GetHistory("s", limit)) texts.push_back(message->text());
    EXPECT_EQ(texts, expected) << limit;
  }
}

// Orphans are removed after the limit is applied, so a history may hold fewer entries than the
// limit allows.
TEST_F(MessageStoreTest, DropsLeadingOrphanedToolResults) {
  ASSERT_TRUE(store_.AppendMessage("s", User("q")));
  ASSERT_TRUE(store_.AppendMessage("s", std::make_shared<AssistantMessage>(std::vector<ContentBlock>{
                                            ToolUseBlock{"c1", "Read", {}}, ToolUseBlock{"c2", "Read", {}}})));
  ASSERT_TRUE(store_.AppendMessage("s", std::make_shared<UserMessage>("c1", std::string("r1"), false)));
  ASSERT_TRUE(store_.AppendMessage("s", std::make_shared<UserMessage>("c2", std::string("r2"), false)));
  ASSERT_TRUE(store_.AppendMessage("s", std::make_shared<AssistantMessage>("done")));

  // The question, the call message joined from two lines, two results and the closing text make
  // five entries.
  EXPECT_EQ(store_.GetHistory("s").size(), 5u);
  // The newest three are r1, r2 and "done"; the calls were cut away, both results go with them and
  // one entry is left.
  const auto cut = store_.GetHistory("s", 3);  // both tool results lost their call
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0]->text(), "done");
  EXPECT_EQ(store_.GetHistory("s", 4).size(), 4u);  // the call is kept, so are its results
}

// A record counts when the line is a content replacement in either spelling and the record is an
// object, directly or under "metadata". The user line's n=0 and the plain string are therefore
// left out without a warning; only "oops" is logged.
TEST_F(MessageStoreTest, ContentReplacementsInFileOrder) {
  WriteTranscript("s",
                  R"({"type":"system","subtype":"content_replacement","replacement":{"n":1}})"
                  "\n"
                  R"({"type":"user","message":{"content":"x"},"replacement":{"n":0}})"
                  "\n"
                  R"({"type":"system","subtype":"content_replacement","replacement":"a string"})"
                  "\n"
                  R"({"type":"content_replacement","metadata":{"replacement":{"n":2}}})"
                  "\n"
                  "oops\n"
                  R"({"type":"system","subtype":"content_replacement","replacement":{"n":3}})"
                  "\n");
  // The file already has content that no reader has parsed, so this append has no kept copy to
  // extend and the read below goes through the file from the start.
  ASSERT_TRUE(store_.AppendContentReplacement("s", {{"n", 4}}));
  const std::vector<json> expected = {{{"n", 1}}, {{"n", 2}}, {{"n", 3}}, {{"n", 4}}};
  EXPECT_EQ(store_.GetContentReplacements("s"), expected);
  EXPECT_TRUE(log_.Contains("[warning] Failed to parse JSONL content replacement: "));
}

// A session that was never written is a normal state, told apart from a file that exists but
// cannot be read; only the latter is logged.
TEST_F(MessageStoreTest, MissingTranscriptIsEmptyAndSilent) {
  EXPECT_TRUE(store_.GetHistory("none").empty());
  EXPECT_TRUE(store_.GetContentReplacements("none").empty());
  EXPECT_EQ(store_.GetLastMessageId("none"), std::nullopt);
  EXPECT_TRUE(log_.Lines().empty());
}

// The replacement happens as the line is written, since JSON text must be UTF-8. The append
// succeeds and only the one bad byte is lost.
TEST_F(MessageStoreTest, InvalidUtf8IsReplacedNotRefused) {
  auto message = User("bad \xFF byte");
  ASSERT_TRUE(store_.AppendMessage("s", message));
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]->text(), "bad \xEF\xBF\xBD byte");
}

// The cache in the name is the store's memory of the last id per session. It changes only after a
// successful write, so failed appends leave the chain as it was.
TEST_F(MessageStoreTest, UnopenableTranscriptFailsWithoutTouchingTheCache) {
  auto first = User("a");
  ASSERT_TRUE(store_.AppendMessage("s", first));
  // A folder with the transcript's name makes opening it for writing fail, even for a user whom
  // file permissions would not stop.
  std::filesystem::create_directory(Dir() / "blocked.jsonl");
  EXPECT_FALSE(store_.AppendMessage("blocked", User("x")));
  EXPECT_TRUE(log_.Contains("[error] Failed to open transcript: " + (Dir() / "blocked.jsonl").string()));

  // Session ids never reach outside the store's folder.
  for (const std::string id : {"../escape", "a/b", "..", ""}) {
    EXPECT_FALSE(store_.AppendMessage(id, User("x"))) << id;
    EXPECT_FALSE(store_.AppendContentReplacement(id, json::object())) << id;
    EXPECT_TRUE(store_.GetHistory(id).empty());
  }
  // Where "../escape" would have landed if the id had simply been joined to the folder.
  EXPECT_FALSE(std::filesystem::exists(Dir().parent_path() / "escape.jsonl"));
  EXPECT_FALSE(store_.AppendMessage("s", nullptr));

  auto second = User("b");
  ASSERT_TRUE(store_.AppendMessage("s", second));
  EXPECT_EQ(second->parent_uuid, first->uuid);
}

// /dev/full opens normally and fails each write for want of space, which reaches the write error
// path without filling a disk.
TEST_F(MessageStoreTest, FailedWriteIsReportedAndLeavesTheCacheAlone) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  auto first = User("a");
  ASSERT_TRUE(store_.AppendMessage("full", first));
  // The real transcript is set aside while a link to the device takes its name, then put back, so
  // the retry appends to the file it belongs to.
  std::filesystem::rename(store_.TranscriptPath("full"), Dir() / "kept.jsonl");
  std::filesystem::create_symlink("/dev/full", store_.TranscriptPath("full"));

  EXPECT_FALSE(store_.AppendMessage("full", User("lost")));
  EXPECT_TRUE(log_.Contains("[error] Failed to write transcript: "));
  auto retry = User("b");
  std::filesystem::remove(store_.TranscriptPath("full"));
  std::filesystem::rename(Dir() / "kept.jsonl", store_.TranscriptPath("full"));
  ASSERT_TRUE(store_.AppendMessage("full", retry));
  // The lost message never became the last id; had it done so, the retry would name a parent that
  // is in no file.
  EXPECT_EQ(retry->parent_uuid, first->uuid);
}

// The append sees that the last byte is not a newline and writes one first. The half line then
// stands alone as one bad line; otherwise "b" would be glued to it and both would be unreadable.
TEST_F(MessageStoreTest, LineCutShortByACrashDoesNotSwallowTheNextOne) {
  WriteTranscript("s", R"({"type":"user","uuid":"1","message":{"content":"a"}})"
                       "\n"
                       R"({"type":"user","uuid":"2","mess)");
  ASSERT_TRUE(store_.AppendMessage("s", User("b")));
  const auto history = store_.GetHistory("s");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1]->text(), "b");
}

// A regular file stands where a parent folder is needed, so the constructor throws and no store
// exists that could only fail later.
TEST_F(MessageStoreTest, ConstructorFailsWhenFolderCannotBeMade) {
  dir_.WriteFile("file", "x");
  EXPECT_THROW(MessageStore(dir_.path() / "file" / "sub", log_.logger()), std::filesystem::filesystem_error);
}

// Whoever changes a transcript between two reads, the second read is what the file holds then.
TEST_F(MessageStoreTest, AReadFollowsEveryChangeOfTheFileSinceTheLastRead) {
  namespace fs = std::filesystem;
  const auto append = [](const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
  };
  // Replaces the first match only. The text has to occur in the file, as a failed search would
  // make `replace` throw.
  const auto replace_text = [](const fs::path& path, const std::string& from, const std::string& to) {
    std::string text = testing::TempDir::ReadFile(path);
    text.replace(text.find(from), from.size(), to);
    std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
  };
  const std::string other_line =
      R"({"type":"user","uuid":"o","message":{"role":"user","content":"from elsewhere"}})";
  struct Change {
    const char* name;
    std::function<void(const fs::path&)> apply;
  };
  // Rewrites to the same length can be told only by the digest of the kept bytes, while a shorter
  // file is already given away by its length. A line without its newline is read but not kept, and
  // the next append ends it first. After removal the new file starts at byte 0, where the old kept
  // copy does not end, so that copy is not extended.
  const std::vector<Change> changes = {
      {"nothing", [](const fs::path&) {}},
      {"another program appends a line", [&](const fs::path& path) { append(path, other_line + "\n"); }},
      {"a line without its newline yet", [&](const fs::path& path) { append(path, other_line); }},
      {"a line cut short", [&](const fs::path& path) { append(path, R"({"type":"user","uu)"); }},
      {"an earlier line rewritten to the same length",
       [&](const fs::path& path) { replace_text(path, "first question", "FIRST QUESTION"); }},
      {"one byte of an earlier line changed",
       [&](const fs::path& path) { replace_text(path, "first question", "first questioN"); }},
      {"an earlier line rewritten longer",
       [&](const fs::path& path) { replace_text(path, "first question", "a first question"); }},
      {"an earlier line rewritten shorter and a line appended", [&](const fs::path& path) {
         replace_text(path, "first question", "first");
         append(path, other_line + "\n");
       }},
      {"the file cut back to its first line", [&](const fs::path& path) {
         const std::string text = testing::TempDir::ReadFile(path);
         std::ofstream(path, std::ios::trunc | std::ios::binary) << text.substr(0, text.find('\n') + 1);
       }},
      {"a content replacement appended", [&](const fs::path& path) {
         append(path, R"({"type":"system","subtype":"content_replacement","replacement":{"n":1}})" "\n");
       }},
      {"the file replaced by a shorter one", [&](const fs::path& path) {
         std::ofstream(path, std::ios::trunc | std::ios::binary) << other_line << "\n";
       }},
      {"the file removed", [](const fs::path& path) { fs::remove(path); }},
  };
  // Each change gets its own session, so one case's kept lines cannot help or disturb the next.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].name);
    const std::string session = "s" + std::to_string(i);
    ASSERT_TRUE(store_.AppendMessage(session, User("first question")));
    ASSERT_TRUE(store_.AppendMessage(session, std::make_shared<AssistantMessage>(std::vector<ContentBlock>{
                                                  ThinkingBlock{"hm"}, TextBlock{"an answer"}})));
    // Makes sure an up-to-date copy is kept before the file changes. The two assistant lines join,
    // which gives two entries.
    ASSERT_EQ(store_.GetHistory(session).size(), 2u);

    changes[i].apply(store_.TranscriptPath(session));
    EXPECT_EQ(Lines(store_.GetHistory(session)), FreshHistory(session));
    EXPECT_EQ(store_.GetContentReplacements(session),
              MessageStore(Dir(), log_.logger()).GetContentReplacements(session));
    // And what this store writes next still reads back with it.
    ASSERT_TRUE(store_.AppendMessage(session, User("next question")));
    // The append may have extended a kept copy that the change had made stale, so the history is
    // compared with a full parse once more.
    const auto after = store_.GetHistory(session);
    EXPECT_EQ(Lines(after), FreshHistory(session));
    // Stops the test here if the history is empty, as `back` on an empty vector is undefined.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back()->text(), "next question");
  }
}

// The cache holds on to its entries between reads, so a reader that got the same objects could
// alter what later readers see. The test changes a plain field, empties one content list and
// extends another.
TEST_F(MessageStoreTest, ReadersGetCopiesTheirOwn) {
  ASSERT_TRUE(store_.AppendMessage("s", User("question")));
  ASSERT_TRUE(store_.AppendMessage("s", std::make_shared<AssistantMessage>("answer")));
  auto first = store_.GetHistory("s");
  ASSERT_EQ(first.size(), 2u);
  first[0]->uuid = "changed";
  dynamic_cast<UserMessage&>(*first[0]).content.clear();
  dynamic_cast<AssistantMessage&>(*first[1]).content.push_back(TextBlock{" more"});

  const auto second = store_.GetHistory("s");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[0]->uuid, "changed");
  EXPECT_EQ(second[0]->text(), "question");
  EXPECT_EQ(second[1]->text(), "answer");
  EXPECT_EQ(Lines(second), FreshHistory("s"));
}

// What a transcript read or written leaves behind in the cache: its entries, not a second copy of its text.
TEST_F(MessageStoreTest, AKeptTranscriptCostsAboutWhatItsEntriesDo) {
  // 4 MiB. The bounds below are 2 and 6 MiB: one copy of the text fits between them, none falls
  // short, and two would come to 8.
  constexpr std::size_t kReply = 4 << 20;  // a long reply, well within the cache's budget
  struct Way {
    const char* name;
    std::function<void()> keep;
  };
  const std::vector<Way> ways = {
      {"read from the file", [&] {
         {
           // The inner block frees this string before the heap is first measured; otherwise its
           // release later on would hide what the cache keeps.
           const std::string line = R"({"type":"assistant","uuid":"r","message":{"role":"assistant","content":[)"
                                    R"({"type":"text","text":")" + std::string(kReply, 'x') + R"("}]}})" "\n";
           WriteTranscript("read", line);
         }
         const std::size_t before = testing::HeapInUse();
         // The returned history is a temporary and is gone when the statement ends, so what
         // remains afterwards is what the store and its cache hold.
         ASSERT_EQ(store_.GetHistory("read").size(), 1u);
         const std::size_t kept = testing::HeapInUse() - before;
         EXPECT_GT(kept, kReply / 2) << "the entries are kept";
         EXPECT_LT(kept, kReply * 3 / 2) << "and nothing else of that size";
       }},
      {"written by the store", [&] {
         const std::size_t before = testing::HeapInUse();
         // The message is a temporary too. What is left comes from the store parsing its own
         // written lines into the cache.
         ASSERT_TRUE(store_.AppendMessage("written", std::make_shared<AssistantMessage>(std::string(kReply, 'x'))));
         const std::size_t kept = testing::HeapInUse() - before;
         EXPECT_GT(kept, kReply / 2) << "the entries are kept";
         EXPECT_LT(kept, kReply * 3 / 2) << "and nothing else of that size";
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.keep();
  }
}

// A transcript that outgrew the cache is read whole on every read, and it leaves nothing kept behind.
TEST_F(MessageStoreTest, ATranscriptTooLargeToKeepReadsWholeEveryTime) {
  // Room for one short message, but not for the reply of 1000 characters added below.
  const auto cache = std::make_shared<TranscriptCache>(/*max_bytes=*/400);
  MessageStore store(Dir(), log_.logger(), cache);
  ASSERT_TRUE(store.AppendMessage("s", User("question")));
  ASSERT_EQ(store.GetHistory("s").size(), 1u) << "small enough to keep";
  ASSERT_TRUE(store.AppendContentReplacement("s", json{{"toolUseId", "t"}, {"replacement", "r"}}));
  // The append takes the earlier copy out of the cache and, as the transcript is now too large,
  // does not put it back.
  ASSERT_TRUE(store.AppendMessage("s", std::make_shared<AssistantMessage>(std::string(1000, 'x'))));
  for (int read = 1; read <= 2; ++read) {
    EXPECT_EQ(Lines(store.GetHistory("s")), FreshHistory("s")) << read;
    // Without a kept copy each read moves out everything it parsed, so this call has to parse the
    // file again and must still find the record.
    EXPECT_EQ(store.GetContentReplacements("s").size(), 1u) << read;
    EXPECT_EQ(cache->Take(store.TranscriptPath("s").string()), nullptr) << read;
  }
}

// Parse errors are kept along with the parsed lines, so the second read logs them again although
// it does not parse the bad line anew.
TEST_F(MessageStoreTest, BadLinesAreReportedByEveryRead) {
  WriteTranscript("s", "oops\n" R"({"type":"user","uuid":"1","message":{"content":"a"}})" "\n");
  for (int read = 1; read <= 2; ++read) {
    log_.Clear();
    EXPECT_EQ(store_.GetHistory("s").size(), 1u);
    // Counted before the replacements are read, since that call logs the same bad line once more
    // in its own words.
    EXPECT_EQ(log_.Lines().size(), 1u) << read;
    EXPECT_TRUE(log_.Contains("[warning] Failed to parse JSONL line: ")) << read;
    EXPECT_TRUE(store_.GetContentReplacements("s").empty());
    EXPECT_TRUE(log_.Contains("[warning] Failed to parse JSONL content replacement: ")) << read;
  }
}

// Finding the parent, writing and remembering the new last id happen under one exclusive lock. If
// two appends could interleave, both might name the same parent, or another message could land
// between the lines of a split one.
TEST_F(MessageStoreTest, ConcurrentAppendsFormOneChain) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (i % 2 == 0) {
          // The result is not checked in the thread; a lost message would show up in the count
          // after the join.
          store_.AppendMessage("s", User(std::to_string(t)));
        } else {
          store_.AppendMessage("s", std::make_shared<AssistantMessage>(
                                        std::vector<ContentBlock>{TextBlock{"x"}, ThinkingBlock{"y"}}));
        }
        // Four reads per thread run between the appends. Readers share the lock, so several of
        // them may reach the cache at the same time.
        if (i % 10 == 0) store_.GetHistory("s", 3);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const auto history = store_.GetHistory("s");
  // 160 messages, though the file has 240 lines: 80 with one line and 80 split into two.
  // Neighbouring assistant messages stay apart because their ids differ.
  ASSERT_EQ(history.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::string previous;
  for (const auto& line_text : FileLines("s")) {
    const json line = json::parse(line_text);
    // Walks the file in order: the first line has a null parent, and each later one names the line
    // directly above it, including the second half of a split message.
    EXPECT_EQ(line["parentUuid"], previous.empty() ? json(nullptr) : json(previous));
    previous = line["uuid"];
  }
}

}  // namespace
}  // namespace borvik
