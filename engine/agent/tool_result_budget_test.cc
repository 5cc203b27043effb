/*
 * Exercises three things: the storing of one oversized tool result as a file plus a preview, the
 * JSON form of replacement records, and the budget for groups of results. Most tests build text of
 * an exact byte size, run it through the function, and compare the returned text, the files on
 * disk and the captured log. The storage tests go through a fixture that fixes the tool name and
 * folder. In the budget tests a ContentReplacementState carries decisions from one pass to the
 * next, so the order of seeding and applying matters. The last test sends those decisions through
 * the database and back into a new state.
 */
#include "agent/tool_result_budget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/database.h"
#include "model/session_manager.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Messages = std::vector<std::shared_ptr<Message>>;

constexpr char kFoot[] = "</persisted-output>";

// Spells out the literal start of a stored preview, with the size label and the path passed in.
// The tests therefore pin the exact wording, and changing the wording in the implementation means
// changing it here too.
std::string Head(const std::string& size, const std::filesystem::path& file) {
  return "<persisted-output>\nOutput too large (" + size + "). Full output saved to: " + file.string() +
         "\n\nPreview (first 2.0 KB):\n";
}

// What the files of a folder hold, by name, with their modification times: enough to see that nothing was written.
struct FolderState {
  // The write time sits beside the content so that rewriting a file with identical bytes can still
  // show up as a difference.
  std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
  bool operator==(const FolderState&) const = default;
};

// A folder that does not exist gives an empty state instead of an error from the iterator. Each
// entry is read as a file, so the folder should hold no subfolders.
FolderState Snapshot(const std::filesystem::path& folder) {
  FolderState state;
  if (!std::filesystem::exists(folder)) return state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    state.files[entry.path().filename().string()] = {TempDir::ReadFile(entry.path()), entry.last_write_time()};
  }
  return state;
}

class ToolResultStorageTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_ / "tool-results"; }
  // The default limit equals the fixed 50000-byte ceiling, so a test passes its own limit only
  // when it needs a lower one, such as 10 to force short text into a file.
  std::string Store(const std::string& content, const std::string& id = "call-1", int32_t limit = 50000) {
    return ProcessToolResultForStorage(content, id, "Bash", folder(), limit, log_.logger());
  }

  TempDir dir_;
  LogCapture log_;
};

// The effective limit is the smaller of the tool's limit and 50000, and a result must exceed it to
// be persisted: 1000 bytes at limit 1000 stay whole, 1001 do not. A limit of 60000 still acts as
// 50000, while -1 switches persisting off even for 500000 bytes.
TEST_F(ToolResultStorageTest, SizeThresholds) {
  struct Case {
    const char* name;
    int32_t limit;
    size_t size;
    bool persisted;
  };
  const Case cases[] = {
      {"at the fixed limit", 50000, 50000, false},   {"above the fixed limit", 50000, 50001, true},
      {"at a smaller limit", 1000, 1000, false},     {"above a smaller limit", 1000, 1001, true},
      {"larger limit, at 50000", 60000, 50000, false}, {"larger limit, above 50000", 60000, 50001, true},
      {"never persisted", -1, 500000, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own id, so the file check for one case cannot be satisfied by a file from
    // an earlier one.
    const std::string id = "t" + std::to_string(n++);
    const std::string content(c.size, 'a');
    const std::string stored = Store(content, id, c.limit);
    EXPECT_EQ(stored != content, c.persisted) << c.name;
    EXPECT_EQ(std::filesystem::exists(folder() / (id + ".txt")), c.persisted) << c.name;
  }
}

// Both texts are 60000 bytes, well above the limit, so size alone would have them persisted.
// Whitespace-only content and an empty tool-call id are each enough to keep the text whole, and
// neither may even create the folder.
TEST_F(ToolResultStorageTest, BlankOrAnonymousResultsStayWhole) {
  std::string blank;
  while (blank.size() < 60000) blank += " \t\r\n";
  EXPECT_EQ(Store(blank), blank);
  EXPECT_EQ(Store(std::string(60000, 'z'), ""), std::string(60000, 'z'));
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(ToolResultStorageTest, PreviewNamesTheFileAndHoldsTheFirstBytes) {
  const std::string content(50001, 'a');
  // The slash and the colon of the id both become underscores in the file name, while the log line
  // keeps the id as given. 50001 / 1024 is 48.83, hence the label 48.8 KB.
  const std::string stored = Store(content, "call/1:x");
  const auto file = folder() / "call_1_x.txt";
  EXPECT_EQ(stored, Head("48.8 KB", file) + std::string(2000, 'a') + "\n...\n" + kFoot);
  EXPECT_EQ(TempDir::ReadFile(file), content);
  EXPECT_TRUE(log_.Contains("[info] Persisted oversized tool result call/1:x from Bash: 48.8 KB -> "));
}

// The preview takes at most 2000 bytes. When it has to cut, it stops at a line break if one lies
// far enough in: a break at 1500 leaves 1500 bytes, one at 900 is ignored and 2000 bytes remain.
// The "..." line appears only when something was left out.
TEST_F(ToolResultStorageTest, PreviewCutsAtLineBreaksAndCharacters) {
  const auto with_break_at = [](size_t position) {
    std::string text(5000, 'b');
    text[position] = '\n';
    return text;
  };
  // The three-byte character occupies bytes 1998 to 2000, so a cut at 2000 would keep two of its
  // three bytes. The preview backs up to 1998 instead. Text made only of continuation bytes has no
  // character start to stop at, so backing up ends at zero and the preview is empty.
  std::string euro = std::string(1998, 'c') + "\xE2\x82\xAC" + std::string(3000, 'c');
  std::string continuation_only = std::string(2100, '\x80');
  struct Case {
    const char* name;
    std::string content;
    std::string preview;
    std::string tail;
  };
  const Case cases[] = {
      {"short text whole", std::string(1500, 'd'), std::string(1500, 'd'), "\n"},
      {"exactly 2000 bytes", std::string(2000, 'e'), std::string(2000, 'e'), "\n"},
      {"line break after byte 1000", with_break_at(1500), std::string(1500, 'b'), "\n...\n"},
      {"line break too early", with_break_at(900), with_break_at(900).substr(0, 2000), "\n...\n"},
      {"character cut by the limit", euro, std::string(1998, 'c'), "\n...\n"},
      {"only continuation bytes", continuation_only, "", "\n...\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "p" + std::to_string(n++);
    const std::string stored = Store(c.content, id, 10);
    // The head is copied from the result itself, up to and including the 24 characters of the
    // preview heading. This test thus judges only what follows the heading; the size and path are
    // checked elsewhere.
    const std::string head = stored.substr(0, stored.find("Preview (first 2.0 KB):\n") + 24);
    EXPECT_EQ(stored, head + c.preview + c.tail + kFoot) << c.name;
  }
}

TEST_F(ToolResultStorageTest, SizesAreFormattedWithOneDecimal) {
  struct Case {
    size_t size;
    const char* text;
  };
  // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
  // megabyte and prints as 1024.0 KB, not 1.0 MB. 1536000 / 1048576 is 1.46, which rounds to 1.5
  // MB.
  for (const Case& c : {Case{1048575, "(1024.0 KB)"}, Case{1048576, "(1.0 MB)"}, Case{1536000, "(1.5 MB)"},
                        Case{51200, "(50.0 KB)"}}) {
    EXPECT_THAT(Store(std::string(c.size, 'f'), "s" + std::to_string(c.size)), HasSubstr(c.text)) << c.size;
  }
}

TEST_F(ToolResultStorageTest, FilesAreNeverOverwrittenNorReusedForOtherContent) {
  const std::string first(60000, '1');
  const std::string second(70000, '2');
  const std::string stored = Store(first, "call/1:x");
  const FolderState before = Snapshot(folder());

  // The same output again uses its file as it is.
  EXPECT_EQ(Store(first, "call/1:x"), stored);
  EXPECT_EQ(Snapshot(folder()), before);

  // Other output under a clashing name goes to the next free name, and the preview says so.
  const std::string other = Store(second, "call:1/x");
  EXPECT_THAT(other, HasSubstr("Output too large (68.4 KB). Full output saved to: " +
                               (folder() / "call_1_x-2.txt").string() + "\n"));
  EXPECT_EQ(TempDir::ReadFile(folder() / "call_1_x.txt"), first);
  EXPECT_EQ(TempDir::ReadFile(folder() / "call_1_x-2.txt"), second);
  EXPECT_THAT(Store(std::string(80000, '3'), "call/1:x"), HasSubstr((folder() / "call_1_x-3.txt").string()));
  // The search passes over call_1_x.txt, whose content differs, and stops at the -2 file, whose
  // content matches. The text equals the earlier one although the id differs, because the preview
  // names the file and not the id.
  EXPECT_EQ(Store(second, "call/1:x"), other) << "an identical earlier file is found again";
}

TEST_F(ToolResultStorageTest, FailuresKeepTheFullText) {
  const std::string content(60000, 'g');
  // A regular file in the middle of the path makes it impossible to create the folder, so the
  // failure comes before any result file is opened.
  dir_.WriteFile("blocker", "a file where the folder should be");
  EXPECT_EQ(ProcessToolResultForStorage(content, "call-9", "Bash", dir_ / "blocker" / "tool-results", 50000,
                                        log_.logger()),
            content);
  EXPECT_TRUE(log_.Contains("[warning] Unable to persist tool result call-9: "));

  // With its extension the name has 304 characters, beyond the 255 that common file systems allow.
  // Here the folder can be created and writing the file is what fails, so the warning also names
  // the target path.
  const std::string long_id(300, 'L');
  EXPECT_EQ(Store(content, long_id), content);
  EXPECT_TRUE(log_.Contains("[warning] Unable to persist tool result " + long_id + " to " +
                            (folder() / (long_id + ".txt")).string()));
}

TEST(ToolResultRecordTest, JsonFormAndUnreadableRecords) {
  LogCapture log;
  const ToolResultReplacementRecord record{"call-1", "<persisted-output>x</persisted-output>"};
  EXPECT_EQ(ToolResultReplacementRecordToJson(record),
            json({{"tool_call_id", "call-1"}, {"replacement", "<persisted-output>x</persisted-output>"}}));

  // The four unusable values are an array, an object with a numeric id, one without a replacement
  // and one with an empty id. They stand between two good records to show that reading goes on
  // after a bad value and keeps the order.
  const std::vector<json> values{ToolResultReplacementRecordToJson(record),
                                 json::array({1, 2}),
                                 {{"tool_call_id", 5}, {"replacement", "r"}},
                                 {{"tool_call_id", "call-2"}},
                                 {{"tool_call_id", ""}, {"replacement", "r"}},
                                 {{"tool_call_id", "call-3"}, {"replacement", "three"}}};
  const auto records = ToolResultReplacementRecordsFromJson(values, log.logger());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].tool_call_id, "call-1");
  EXPECT_EQ(records[1].tool_call_id, "call-3");
  EXPECT_EQ(records[1].replacement, "three");
  int warnings = 0;
  for (const auto& line : log.Lines()) {
    if (line.rfind("[warning] Skipping unreadable content replacement record: ", 0) == 0) ++warnings;
  }
  EXPECT_EQ(warnings, 4);
}

// --- per-turn group budget --------------------------------------------------------------------------------------

std::shared_ptr<AssistantMessage> NamedCalls(const std::vector<std::pair<std::string, std::string>>& calls) {
  std::vector<ContentBlock> content;
  for (const auto& [id, name] : calls) content.emplace_back(ToolUseBlock{id, name, json::object()});
  return std::make_shared<AssistantMessage>(std::move(content));
}

// The fill letter depends on the size, so results of different sizes usually differ in content as
// well. It is always a letter, because blank text would never be persisted.
std::shared_ptr<UserMessage> ResultOfSize(const std::string& id, size_t size) {
  return std::make_shared<UserMessage>(id, std::string(size, static_cast<char>('a' + size % 26)), false);
}

std::string ResultText(const std::shared_ptr<Message>& message) {
  return tool_result_text(*message->FindToolResultBlocks().at(0));
}

// A replaced result is recognised by its opening tag, so the test data must not start with that
// tag itself.
bool IsReplaced(const std::shared_ptr<Message>& message) {
  return ResultText(message).rfind("<persisted-output>", 0) == 0;
}

class ToolResultBudgetTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_ / "tool-results"; }
  // Every call works on the same state_, so consecutive calls within a test behave like
  // consecutive turns of one run. Read is the exempt tool.
  ToolResultBudgetResult Apply(const Messages& messages) {
    return ApplyToolResultBudget(messages, state_, folder(), {"Read"}, log_.logger());
  }

  TempDir dir_;
  LogCapture log_;
  ContentReplacementState state_;
};

// The budget is 200000 bytes per group, and only fresh results can be replaced, largest first.
// With 190000 frozen bytes, replacing 150000 and 40000 still leaves 190000 + 30000 = 220000, so
// the 30000 goes too. When the frozen bytes alone exceed the budget, all fresh results go, even
// those of 10 and 20 bytes.
TEST_F(ToolResultBudgetTest, LargestFreshResultsGoUntilTheGroupFits) {
  struct Case {
    const char* name;
    std::vector<size_t> fresh;
    std::vector<size_t> frozen;
    std::vector<size_t> replaced;  // sizes of the fresh results replaced
  };
  const Case cases[] = {
      {"exactly the budget", {50000, 50000, 50000, 50000}, {}, {}},
      {"one byte over", {50000, 50000, 50001, 50000}, {}, {50001}},
      {"largest is enough", {30000, 120000, 90000}, {}, {120000}},
      {"frozen bytes count", {150000, 40000, 30000}, {190000}, {150000, 40000, 30000}},
      {"frozen alone over", {10, 20}, {210000}, {10, 20}},
  };
  for (const Case& c : cases) {
    ContentReplacementState state;
    std::vector<std::pair<std::string, std::string>> calls;
    Messages results;
    for (size_t i = 0; i < c.frozen.size(); ++i) {
      calls.push_back({"z" + std::to_string(i), "Bash"});
      results.push_back(ResultOfSize("z" + std::to_string(i), c.frozen[i]));
    }
    for (size_t i = 0; i < c.fresh.size(); ++i) {
      calls.push_back({"f" + std::to_string(i), "Bash"});
      results.push_back(ResultOfSize("f" + std::to_string(i), c.fresh[i]));
    }
    Messages messages{std::make_shared<UserMessage>("go"), NamedCalls(calls)};
    messages.insert(messages.end(), results.begin(), results.end());
    // Seeding with just the leading results marks them as seen without any record, which is what
    // makes them frozen. This relies on the frozen results having been added before the fresh
    // ones.
    InitializeToolResultBudgetState(state, Messages(results.begin(), results.begin() + c.frozen.size()), {});

    TempDir dir;
    const ToolResultBudgetResult result = ApplyToolResultBudget(messages, state, dir / "out", {"Read"}, nullptr);
    std::vector<size_t> replaced_sizes;
    for (size_t i = 0; i < results.size(); ++i) {
      // The offset of 2 skips the user prompt and the assistant message. The size is taken from
      // the original result, since the replaced one holds only the preview.
      if (IsReplaced(result.messages[2 + i])) replaced_sizes.push_back(ResultText(results[i]).size());
    }
    EXPECT_THAT(replaced_sizes, ::testing::UnorderedElementsAreArray(c.replaced)) << c.name;
    EXPECT_EQ(result.added_records.size(), c.replaced.size()) << c.name;
    // Results left whole are decided too. Without that, a later pass could replace text that has
    // already been sent in full.
    for (const auto& message : results) {
      EXPECT_TRUE(state.seen_ids.count(message->FindToolResultBlocks()[0]->tool_use_id)) << c.name << ": decided";
    }
    if (c.replaced.empty()) {
      // The vectors hold shared pointers, so equality means the very same message objects and
      // proves that nothing was copied.
      EXPECT_EQ(result.messages, messages) << c.name;
    }
  }
}

TEST_F(ToolResultBudgetTest, NonCandidatesSplitGroups) {
  // Two runs of 150000 bytes each: together over the budget, apart within it.
  auto image_result = std::make_shared<UserMessage>("img", ToolResultContent{ImageBlock{"/p.png", "", "p.png"}}, false);
  // No call has the id "none", and an unknown tool does not split a group, so it is the missing
  // content that makes this one a separator.
  auto empty_result = std::make_shared<UserMessage>(std::vector<ContentBlock>{ToolResultBlock{"none", {}, false}});
  struct Case {
    const char* name;
    std::shared_ptr<Message> separator;
    bool split;
  };
  // If the separator splits, each side holds 150000 bytes and nothing is recorded. The result of
  // an unknown tool counts as a member instead: the group reaches 300010 bytes, and two of the
  // 75000-byte results must go before it fits.
  const Case cases[] = {
      {"exempt tool", ResultOfSize("read", 10), true},
      {"image part", image_result, true},
      {"no content parts", empty_result, true},
      {"message without results", std::make_shared<UserMessage>("note"), true},
      {"absent message", nullptr, true},
      {"unknown tool", ResultOfSize("unknown", 10), false},
  };
  for (const Case& c : cases) {
    ContentReplacementState state;
    Messages messages{NamedCalls({{"a", "Bash"}, {"b", "Grep"}, {"read", "Read"}, {"img", "Read"}, {"c", "Bash"},
                             {"d", "mcp__x__y"}}),
                      ResultOfSize("a", 75000), ResultOfSize("b", 75000), c.separator, ResultOfSize("c", 75000), ResultOfSize("d", 75000)};
    TempDir dir;
    const ToolResultBudgetResult result = ApplyToolResultBudget(messages, state, dir / "out", {"Read"}, nullptr);
    EXPECT_EQ(result.added_records.empty(), c.split) << c.name;
    // The check applies to separators that have one result with one content part. This leaves out
    // the null pointer, the plain note and the result without content.
    if (c.separator && c.separator->FindToolResultBlocks().size() == 1 &&
        c.separator->FindToolResultBlocks()[0]->content.size() == 1) {
      EXPECT_EQ(result.messages[3], c.separator) << c.name << ": the separator itself is never replaced";
    }
  }
}

TEST_F(ToolResultBudgetTest, DecisionsHoldForTheRestOfTheRun) {
  const Messages messages{NamedCalls({{"a", "Bash"}, {"b", "Bash"}, {"c", "Bash"}}), ResultOfSize("a", 150000),
                          ResultOfSize("b", 60000), ResultOfSize("c", 1000)};
  // The group holds 211000 bytes. Replacing a alone leaves 61000 plus its preview, so b and c stay
  // whole but are now frozen. The log reports the original size of a: 150000 / 1024 gives 146.5
  // KB.
  const ToolResultBudgetResult first = Apply(messages);
  ASSERT_EQ(first.added_records.size(), 1u);
  EXPECT_EQ(first.added_records[0].tool_call_id, "a");
  EXPECT_EQ(ResultText(first.messages[1]), first.added_records[0].replacement);
  EXPECT_EQ(first.messages[2], messages[2]);
  EXPECT_EQ(TempDir::ReadFile(folder() / "a.txt"), ResultText(messages[1]));
  EXPECT_TRUE(log_.Contains(
      "[info] Tool result budget applied: persisted 1 result(s) across 1 over-budget group(s), replaced 146.5 KB, "
      "reapplied 0"));
  const FolderState files = Snapshot(folder());

  // Next turn: a new result joins the group; the earlier ones are decided and only it can go.
  Messages grown = messages;
  grown.push_back(NamedCalls({{"d", "Bash"}}));
  grown.push_back(ResultOfSize("d", 300000));
  const ToolResultBudgetResult second = Apply(grown);
  EXPECT_EQ(ResultText(second.messages[1]), first.added_records[0].replacement) << "reapplied, same text";
  EXPECT_EQ(second.messages[2], grown[2]) << "b was frozen at the first pass";
  EXPECT_TRUE(IsReplaced(second.messages[5])) << "the new group of one is over the budget on its own";
  ASSERT_EQ(second.added_records.size(), 1u);
  EXPECT_EQ(second.added_records[0].tool_call_id, "d");
  // Only a.txt is compared, because the folder as a whole has changed: d.txt was added in this
  // pass.
  EXPECT_EQ(Snapshot(folder()).files.at("a.txt"), files.files.at("a.txt")) << "a is not written again";

  // A pass over the already replaced list changes nothing and copies nothing.
  const ToolResultBudgetResult third = Apply(second.messages);
  EXPECT_EQ(third.messages, second.messages);
  EXPECT_TRUE(third.added_records.empty());
}

// Together the two results hold 300000 bytes, well over the budget, yet they stay whole because
// seeding without records marks them as already sent in full.
TEST_F(ToolResultBudgetTest, ResultsPresentAtTheStartAreFrozen) {
  const Messages messages{NamedCalls({{"a", "Bash"}, {"b", "Bash"}}), ResultOfSize("a", 150000), ResultOfSize("b", 150000)};
  InitializeToolResultBudgetState(state_, messages, {});
  const ToolResultBudgetResult result = Apply(messages);
  EXPECT_EQ(result.messages, messages);
  EXPECT_TRUE(result.added_records.empty());
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

// A failed write leaves the group over its budget at 210000 bytes instead of losing text. The id
// still counts as seen, so later passes do not try it again and the text sent stays the same.
TEST_F(ToolResultBudgetTest, FailedPersistenceFreezesTheResult) {
  const Messages messages{NamedCalls({{"a", "Bash"}, {"b", "Bash"}}), ResultOfSize("a", 150000), ResultOfSize("b", 60000)};
  dir_.WriteFile("tool-results", "not a folder");
  const ToolResultBudgetResult result = Apply(messages);
  EXPECT_EQ(result.messages, messages);
  EXPECT_TRUE(result.added_records.empty());
  EXPECT_TRUE(state_.seen_ids.count("a"));
  EXPECT_TRUE(log_.Contains("[warning] Unable to persist tool result a: "));
}

// An engine restart: the records come back from the transcript through a new session manager, and the first pass
// of the next run sends exactly the same text without touching a file.
TEST_F(ToolResultBudgetTest, ReplacementsSurviveARestartUnchanged) {
  const Messages messages{NamedCalls({{"a", "Bash"}, {"b", "Bash"}}), ResultOfSize("a", 150000), ResultOfSize("b", 60000)};
  std::string session_id;
  std::filesystem::path artifact_dir;
  std::string replacement;
  {
    auto database = std::make_shared<Database>(dir_ / "engine.db", log_.logger());
    auto sessions = std::make_shared<SessionManager>(log_.logger(), database, dir_ / "base");
    session_id = sessions->CreateSession("case", dir_ / "work").id;
    // The transcript receives the original messages, before the budget runs. The history read back
    // later therefore holds the full text, and the preview can come only from the stored records.
    for (const auto& message : messages) sessions->AppendMessage(session_id, message);
    artifact_dir = *sessions->GetSessionArtifactDir(session_id) / "tool-results";
    const ToolResultBudgetResult result = ApplyToolResultBudget(messages, state_, artifact_dir, {}, nullptr);
    ASSERT_EQ(result.added_records.size(), 1u);
    replacement = result.added_records[0].replacement;
    for (const auto& record : result.added_records) {
      sessions->AppendContentReplacement(session_id, ToolResultReplacementRecordToJson(record));
    }
  }
  const FolderState files = Snapshot(artifact_dir);

  // The first database and session manager went out of scope with the block above, so these
  // objects start with nothing but what is on disk.
  auto database = std::make_shared<Database>(dir_ / "engine.db", log_.logger());
  auto sessions = std::make_shared<SessionManager>(log_.logger(), database, dir_ / "base");
  const Messages history = sessions->GetHistory(session_id, -1);
  ContentReplacementState state;
  // Seeding from both sources gives a its stored replacement and freezes b as it is. Without the
  // records, a would count as seen and be sent in full.
  InitializeToolResultBudgetState(state, history,
                                  ToolResultReplacementRecordsFromJson(sessions->GetContentReplacements(session_id)));
  const ToolResultBudgetResult result = ApplyToolResultBudget(history, state, artifact_dir, {}, nullptr);
  ASSERT_EQ(result.messages.size(), history.size());
  EXPECT_EQ(ResultText(result.messages[1]), replacement);
  EXPECT_EQ(result.messages[2], history[2]);
  EXPECT_TRUE(result.added_records.empty());
  // The comparison includes write times, so it shows that the preview came from the record and
  // that the file was not written again.
  EXPECT_EQ(Snapshot(artifact_dir), files);
}

}  // namespace
}  // namespace borvik
