/*
 * Exercises the restore against real files in a temporary work directory and against a scripted
 * Read tool. A typical test writes files, makes the loop remember them by reading or by recording
 * directly, runs the restore, then compares the returned message pairs with what the read state
 * still holds. The order of remembering matters throughout, because the last file remembered is
 * the first one restored. The scripted variant builds a second loop with its own registry, so
 * results and stop requests can be controlled from inside the tool.
 */
#include "agent/file_restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agent/loop_test_fixture.h"
#include "tools/file_read_state.h"
#include "tools/file_tool_helpers.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::AgentLoopFixture;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using MessageList = std::vector<std::shared_ptr<Message>>;

// The Read tool numbers lines as "     1\t", 7 bytes before the text of a one-line file.
constexpr size_t kLinePrefix = 7;

// Holds one loop per test, and with it one read state that Read fills, the restore rewrites and
// RememberedPaths inspects.
class FileRestoreTest : public AgentLoopFixture {
 protected:
  FileRestoreTest() : loop_(MakeLoop()) {}

  std::filesystem::path Work() const { return dir_ / "work"; }

  // A one-line file whose Read result is exactly `result_bytes` long.
  std::string WriteSized(const std::string& name, size_t result_bytes) {
    // For 10000 result bytes this writes 9993 characters and no newline. result_bytes must be at
    // least 7, or the unsigned subtraction wraps around.
    return WriteFile(name, std::string(result_bytes - kLinePrefix, 'x'));
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    const auto path = Work() / name;
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // any read. Binary mode keeps line endings and image bytes unchanged.
    std::ofstream(path, std::ios::binary) << content;
    // Returns the path in the form the read state uses as its key, so tests can compare it
    // directly with remembered and restored paths.
    return file_tool::FileReadStateKey(path);
  }

  // Reads a file through the loop's file-read state, as a Read call of the loop would.
  void Read(const std::string& path, json extra = json::object()) {
    ToolRegistry::ToolContext context;
    context.working_dir = Work().string();
    context.file_read_state = loop_->file_read_state();
    json arguments = {{"file_path", path}};
    // Adds the optional offset and limit; a key already present would be overwritten.
    arguments.update(extra);
    tools_->ExecuteTool(context, "Read", arguments);
  }

  std::vector<std::string> RememberedPaths() const {
    std::vector<std::string> paths;
    // The snapshot lists the newest read first, so the result has that order too.
    for (const auto& entry : file_tool::SnapshotFileReadState(loop_->file_read_state())) {
      paths.push_back(entry.path.string());
    }
    return paths;
  }

  // The paths the restore read again, in order, after checking that each pair is well formed.
  static std::vector<std::string> RestoredPaths(const MessageList& restored) {
    EXPECT_EQ(restored.size() % 2, 0u);
    std::vector<std::string> paths;
    // Testing i + 1 keeps the second access in range even when the count is odd and the check
    // above has already failed.
    for (size_t i = 0; i + 1 < restored.size(); i += 2) {
      auto* call = dynamic_cast<AssistantMessage*>(restored[i].get());
      auto* result = dynamic_cast<UserMessage*>(restored[i + 1].get());
      if (call == nullptr || result == nullptr) {
        ADD_FAILURE() << "pair " << i << " has the wrong kinds";
        continue;
      }
      EXPECT_EQ(call->stop_reason, "tool_use");
      EXPECT_TRUE(call->uuid.empty());
      EXPECT_TRUE(result->prompt_id.empty());
      EXPECT_EQ(call->content.size(), 1u);
      EXPECT_EQ(result->content.size(), 1u);
      // The size checks above do not stop the test, so at() is used to throw on an empty list
      // instead of reading past its end.
      const auto& use = std::get<ToolUseBlock>(call->content.at(0));
      const auto& answer = std::get<ToolResultBlock>(result->content.at(0));
      EXPECT_EQ(use.name, "Read");
      // A UUID in text form has 36 characters: 32 hex digits and 4 hyphens.
      EXPECT_EQ(use.id.size(), 36u);
      EXPECT_EQ(answer.tool_use_id, use.id);
      EXPECT_FALSE(answer.is_error);
      paths.push_back(use.input.at("file_path"));
    }
    return paths;
  }

  // Works on loop_ only; tests with a scripted loop call the restore directly with the same two
  // names.
  MessageList Restore() { return RestoreRecentFileReads(*loop_, "m1", "conv"); }

  std::shared_ptr<AgentLoop> loop_;
};

TEST_F(FileRestoreTest, NothingReadRestoresNothing) {
  EXPECT_TRUE(Restore().empty());
  EXPECT_TRUE(RememberedPaths().empty());
}

// Files 6 down to 2 give ten messages, which ends the walk before files 1 and 0 are read. Those
// two are forgotten because the state was cleared first.
TEST_F(FileRestoreTest, RestoresTheFiveMostRecentReadsAndForgetsTheRest) {
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) {
    paths.push_back(WriteFile("f" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
    Read(paths.back());
  }

  MessageList restored = Restore();

  const std::vector<std::string> expected = {paths[6], paths[5], paths[4], paths[3], paths[2]};
  EXPECT_THAT(RestoredPaths(restored), ElementsAreArray(expected));
  // The state holds exactly the restored files, most recently read (the restore's first read) last.
  EXPECT_THAT(RememberedPaths(), ElementsAreArray(std::vector<std::string>(expected.rbegin(), expected.rend())));

  const auto& use = std::get<ToolUseBlock>(static_cast<AssistantMessage&>(*restored[0]).content[0]);
  // A plain Read is remembered with offset 1 and no limit, so the repeated call carries an offset
  // the first call did not have.
  EXPECT_EQ(use.input, (json{{"file_path", paths[6]}, {"offset", 1}}));
  const auto& result = std::get<ToolResultBlock>(static_cast<UserMessage&>(*restored[1]).content[0]);
  EXPECT_EQ(result.content, (ToolResultContent{TextBlock{"     1\ttext 6"}}));
}

// Read results of these sizes, the first the most recently read: which are restored.
struct SizeCase {
  // Becomes part of the test name, so it must be unique and hold only characters valid in an
  // identifier.
  std::string name;
  std::vector<size_t> sizes;
  // Positions in sizes, not byte counts, in the order the restore should return them.
  std::vector<size_t> restored;
};

class FileRestoreSizeTest : public FileRestoreTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileRestoreSizeTest, StaysWithinTheLimits) {
  const SizeCase& c = GetParam();
  std::vector<std::string> paths;
  for (size_t i = 0; i < c.sizes.size(); ++i) paths.push_back(WriteSized("s" + std::to_string(i), c.sizes[i]));
  // Reads from the last file to the first, which makes sizes[0] the newest. Counting down to 1 and
  // subtracting inside avoids an unsigned index that could never go below zero.
  for (size_t i = c.sizes.size(); i > 0; --i) Read(paths[i - 1]);

  MessageList restored = Restore();

  std::vector<std::string> expected;
  for (size_t index : c.restored) expected.push_back(paths[index]);
  EXPECT_THAT(RestoredPaths(restored), ElementsAreArray(expected));
  // Restoring reverses the recency order, so both lists are sorted and only membership is
  // compared. This has to follow the check above, which needs expected in restore order.
  std::vector<std::string> remembered = RememberedPaths();
  std::sort(remembered.begin(), remembered.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(remembered, expected);
}

// In the third case four files make 36000 bytes, the fifth would make 45000 and is skipped, and
// the last brings the total to 39000. In the fourth case the total reaches exactly 40000, so the
// 10-byte file is not read at all.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FileRestoreSizeTest,
    ::testing::Values(SizeCase{"OversizedFileIsSkipped", {12000, 100, 100}, {1, 2}},
                      SizeCase{"ExactlyTenThousandBytesIsKept", {10001, 10000}, {1}},
                      SizeCase{"TotalLimitSkipsOneAndGoesOn", {9000, 9000, 9000, 9000, 9000, 3000}, {0, 1, 2, 3, 5}},
                      SizeCase{"FullTotalStopsTheWalk", {10000, 10000, 10000, 10000, 10}, {0, 1, 2, 3}}),
    [](const auto& info) { return info.param.name; });

// The written file is remembered last and therefore fills messages 0 and 1; the ranged file fills
// 2 and 3.
TEST_F(FileRestoreTest, RepeatsTheRememberedRange) {
  std::string lines;
  for (int i = 1; i <= 200; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::string ranged = WriteFile("ranged.txt", lines);
  Read(ranged, {{"offset", 100}, {"limit", 50}});
  // A record without a range, as a write leaves it.
  const std::string written = WriteFile("written.txt", "new text");
  ToolRegistry::ToolContext context;
  context.file_read_state = loop_->file_read_state();
  // The two empty optionals are the offset and limit, so the repeated call must contain the path
  // alone.
  file_tool::RecordFileReadState(context, written, std::string("new text"), TextEncoding::Utf8, false,
                                 TextLineEnding::Lf, std::nullopt, std::nullopt);

  MessageList restored = Restore();

  // Stops the test here on a wrong count, since the checks below index up to message 3.
  ASSERT_EQ(restored.size(), 4u);
  EXPECT_EQ(std::get<ToolUseBlock>(static_cast<AssistantMessage&>(*restored[0]).content[0]).input,
            (json{{"file_path", written}}));
  EXPECT_EQ(std::get<ToolUseBlock>(static_cast<AssistantMessage&>(*restored[2]).content[0]).input,
            (json{{"file_path", ranged}, {"offset", 100}, {"limit", 50}}));
  const auto& result = std::get<ToolResultBlock>(static_cast<UserMessage&>(*restored[3]).content[0]);
  EXPECT_THAT(tool_result_text(result), ::testing::StartsWith("   100\tline 100\n"));
}

TEST_F(FileRestoreTest, ARememberedImageIsForgotten) {
  const std::string text = WriteFile("notes.txt", "notes");
  Read(text);
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The length is passed explicitly because the data contains zero bytes, at which a plain C
  // string would end.
  const std::string picture = WriteFile("picture.png", std::string(reinterpret_cast<const char*>(png), sizeof(png)));
  // Remembered as a write leaves a record; reading it again yields an image.
  ToolRegistry::ToolContext context;
  context.file_read_state = loop_->file_read_state();
  file_tool::RecordFileReadState(context, picture, std::nullopt, TextEncoding::Utf8, false, TextLineEnding::Lf,
                                 std::nullopt, std::nullopt);

  // The picture is newest and read first. Its result has a part that is not text, so its record is
  // cleared and the walk goes on to the notes.
  MessageList restored = Restore();

  EXPECT_THAT(RestoredPaths(restored), ElementsAreArray({text}));
  EXPECT_THAT(RememberedPaths(), ElementsAreArray({text}));
  EXPECT_FALSE(log_.Contains("post-compact Read restore skipped"));  // read as an image, not failed
}

TEST_F(FileRestoreTest, ADeletedFileIsSkippedWithADebugLine) {
  const std::string kept = WriteFile("kept.txt", "kept");
  const std::string gone = WriteFile("gone.txt", "gone");
  Read(kept);
  Read(gone);
  // Removed only after being read, so the state still remembers it. It is the newest entry, which
  // shows that a failed read does not keep the older file from being restored.
  std::filesystem::remove(gone);

  MessageList restored = Restore();

  EXPECT_THAT(RestoredPaths(restored), ElementsAreArray({kept}));
  EXPECT_TRUE(log_.Contains("[debug] post-compact Read restore skipped for " + gone + ": "));
}

TEST_F(FileRestoreTest, AStopRequestReadsNothing) {
  Read(WriteFile("a.txt", "a"));
  // Raised before the restore starts, so the walk ends at its first check without calling the
  // tool.
  loop_->abort_flag()->store(true);
  EXPECT_TRUE(Restore().empty());
  // The state was cleared all the same.
  EXPECT_TRUE(RememberedPaths().empty());
}

// A loop whose Read tool is scripted, to reach results the real tool does not give.
class ScriptedReadTest : public FileRestoreTest {
 protected:
  // The handler uses scripted_loop_, which is assigned only after registration. That works because
  // the handler first runs when a test calls the restore.
  ScriptedReadTest() {
    scripted_ = std::make_shared<ToolRegistry>(log_.logger(), dir_ / "base", nullptr, "test-engine");
    scripted_->register_tool(
        "Read", "scripted", json{{"type", "object"}},
        [this](const ToolRegistry::ToolContext& context, const json& arguments) {
          const std::string path = arguments.at("file_path");
          calls_.push_back(path);
          EXPECT_EQ(context.session_id, session_id_);
          EXPECT_EQ(context.conversation_id, "conv");
          EXPECT_EQ(context.model, "m1");
          EXPECT_EQ(context.working_dir, Work().string());
          // Compares pointers: the tool must be given the loop's own state object, not a copy.
          EXPECT_EQ(context.file_read_state, scripted_loop_->file_read_state());
          EXPECT_FALSE(context.approval_callback);
          EXPECT_FALSE(context.emit_event);
          // The flag goes up while the read is still running, yet this read returns its result
          // normally.
          if (stop_after_first_) scripted_loop_->abort_flag()->store(true);
          // at() throws for an unknown path, so each file a test expects to be read needs an entry
          // in results_.
          return ToolRegistry::ToolResult{results_.at(path)};
        },
        false, false, -1);
    scripted_loop_ = std::make_shared<AgentLoop>("main", session_id_, Work().string(), AgentLoopDefinition{},
                                                 scripted_, providers_, sessions_, log_.logger());
  }

  // Remembers `path` as read, with no range.
  void Remember(const std::string& path) {
    ToolRegistry::ToolContext context;
    context.file_read_state = scripted_loop_->file_read_state();
    // Recorded directly because the scripted tool itself never touches the read state.
    file_tool::RecordFileReadState(context, path, std::string("x"), TextEncoding::Utf8, false, TextLineEnding::Lf,
                                   std::nullopt, std::nullopt);
  }

  std::shared_ptr<ToolRegistry> scripted_;
  std::shared_ptr<AgentLoop> scripted_loop_;
  // Keyed by the path exactly as the restore passes it in file_path, which is the form WriteFile
  // returns.
  std::map<std::string, ToolResultContent> results_;
  // Paths in the order the tool was called, including those whose results the restore then
  // rejected.
  std::vector<std::string> calls_;
  bool stop_after_first_ = false;
};

TEST_F(ScriptedReadTest, ResultsWithoutTextOnlyAreSkipped) {
  const std::string none = WriteFile("none.txt", "x");
  const std::string mixed = WriteFile("mixed.txt", "x");
  const std::string parts = WriteFile("parts.txt", "x");
  const std::string empty = WriteFile("empty.txt", "x");
  results_[none] = {};
  results_[empty] = {TextBlock{""}};
  results_[mixed] = {TextBlock{"t"}, ImageBlock{"/i.png", "image/png", "i.png"}};
  results_[parts] = {TextBlock{"one "}, TextBlock{"two"}};
  // Remembered in reverse, so the restore asks for none, mixed, empty and parts in that order.
  Remember(parts);
  Remember(empty);
  Remember(mixed);
  Remember(none);

  MessageList restored = RestoreRecentFileReads(*scripted_loop_, "m1", "conv");

  // All four are read, as the three rejected results do not end the walk. Only the last one
  // qualifies, with 7 bytes of joined text.
  EXPECT_THAT(calls_, ElementsAreArray({none, mixed, empty, parts}));
  ASSERT_THAT(RestoredPaths(restored), ElementsAreArray({parts}));
  // Joining serves only the size check; the answer keeps the two text parts separate.
  EXPECT_EQ(std::get<ToolResultBlock>(static_cast<UserMessage&>(*restored[1]).content[0]).content,
            (ToolResultContent{TextBlock{"one "}, TextBlock{"two"}}));
}

TEST_F(ScriptedReadTest, AStopDuringTheWalkEndsIt) {
  const std::string first = WriteFile("first.txt", "x");
  const std::string second = WriteFile("second.txt", "x");
  results_[first] = {TextBlock{"1"}};
  results_[second] = {TextBlock{"2"}};
  Remember(second);
  Remember(first);
  stop_after_first_ = true;

  MessageList restored = RestoreRecentFileReads(*scripted_loop_, "m1", "conv");

  // The first result is kept although the stop came during its read. The flag is seen before the
  // next entry, so the second file is never requested.
  EXPECT_THAT(calls_, ElementsAreArray({first}));
  EXPECT_THAT(RestoredPaths(restored), ElementsAreArray({first}));
}

}  // namespace
}  // namespace borvik
