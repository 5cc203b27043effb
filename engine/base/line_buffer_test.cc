#include "base/line_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borvik {
namespace {

using ::testing::ElementsAreArray;

struct Case {
  const char* label;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
  std::string rest;
};

// The lines of the pieces as they arrive, read after every piece, and what is left unterminated.
std::vector<std::string> Feed(LineBuffer& buffer, const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) {
    buffer.Append(piece);
    while (const auto line = buffer.NextLine()) lines.emplace_back(*line);
  }
  return lines;
}

TEST(LineBufferTest, CutsLinesWhereverThePiecesEnd) {
  const std::string long_line(100000, 'x');
  std::vector<std::string> bytewise;
  for (char c : std::string("a\nbc\n\nd")) bytewise.emplace_back(1, c);
  std::vector<std::string> long_pieces;
  for (std::size_t at = 0; at < long_line.size(); at += 4096) long_pieces.push_back(long_line.substr(at, 4096));
  long_pieces.push_back("\ntail");
  const Case cases[] = {
      {"nothing", {}, {}, ""},
      {"lines within one piece", {"one\ntwo\n"}, {"one", "two"}, ""},
      {"a line cut across pieces", {"on", "e\ntw", "o\nthr"}, {"one", "two"}, "thr"},
      {"one byte a piece, empty lines kept", bytewise, {"a", "bc", ""}, "d"},
      {"carriage returns stay for the reader", {"a\r\nb\r"}, {"a\r"}, "b\r"},
      {"a long line in many pieces", long_pieces, {long_line}, "tail"},
      {"empty pieces change nothing", {"", "a", "", "\n", ""}, {"a"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LineBuffer buffer;
    EXPECT_THAT(Feed(buffer, c.pieces), ElementsAreArray(c.lines));
    EXPECT_FALSE(buffer.HasLine());
    EXPECT_EQ(buffer.pending(), c.rest);
    EXPECT_EQ(buffer.empty(), c.rest.empty());
    EXPECT_EQ(buffer.TakeRest(), c.rest);
    EXPECT_TRUE(buffer.empty());
  }
}

// Lines left unread stay for the next reader, also across later pieces and the compaction of the front.
TEST(LineBufferTest, UnreadLinesWaitAcrossAppends) {
  LineBuffer buffer;
  buffer.Append("first\nsecond\nthi");
  EXPECT_EQ(buffer.NextLine(), "first");
  EXPECT_TRUE(buffer.HasLine());
  buffer.Append(std::string(10, 'r') + "\n");
  EXPECT_EQ(buffer.pending(), "second\nthi" + std::string(10, 'r') + "\n");
  EXPECT_EQ(buffer.NextLine(), "second");
  EXPECT_EQ(buffer.NextLine(), "thi" + std::string(10, 'r'));
  EXPECT_EQ(buffer.NextLine(), std::nullopt);
  buffer.Append("next\n");
  EXPECT_EQ(buffer.NextLine(), "next");
}

// What a buffer with a limit gives out as the pieces arrive: its lines, and kDropped where a line outgrew the
// limit.
constexpr char kDropped[] = "<dropped>";

std::vector<std::string> FeedLimited(LineBuffer& buffer, const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  for (const std::string& piece : pieces) {
    buffer.Append(piece);
    while (buffer.HasLine()) {
      if (const auto line = buffer.NextLine()) {
        out.emplace_back(*line);
      } else {
        EXPECT_TRUE(buffer.TakeOverlongLine());
        out.emplace_back(kDropped);
      }
    }
    EXPECT_EQ(buffer.NextLine(), std::nullopt);
    EXPECT_FALSE(buffer.TakeOverlongLine());
  }
  return out;
}

TEST(LineBufferTest, ALineLongerThanTheLimitIsDroppedWhereItStood) {
  const std::string endless(4096, 'x');
  const Case cases[] = {
      {"at the limit and beyond, in one piece", {"abcd\nabcde\nxy\n"}, {"abcd", kDropped, "xy"}, ""},
      {"outgrown across pieces", {"ab", "cd", "e", "fg\nok\n"}, {kDropped, "ok"}, ""},
      {"a carriage return counts", {"abcd\r\n"}, {kDropped}, ""},
      {"lines before it are read first", {"a\nb\nlonger than four"}, {"a", "b", kDropped}, ""},
      {"one that never ends keeps nothing", {endless, endless, endless}, {kDropped}, ""},
      {"two in a row, then an unterminated rest", {"toolong\nalsotoolong\nab"}, {kDropped, kDropped}, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LineBuffer buffer(4);
    EXPECT_THAT(FeedLimited(buffer, c.pieces), ElementsAreArray(c.lines));
    EXPECT_EQ(buffer.pending(), c.rest);
    EXPECT_EQ(buffer.TakeRest(), c.rest);
  }
}

// A reader that takes nothing between pieces still meets the lines in stream order, and the dropped line's rest
// that arrives later is dropped too, never read as a line of its own.
TEST(LineBufferTest, ADroppedLineKeepsItsPlaceAmongUnreadLines) {
  LineBuffer buffer(4);
  buffer.Append("one\ntoo long");
  buffer.Append(" still\ntwo\n");
  EXPECT_EQ(buffer.NextLine(), "one");
  EXPECT_EQ(buffer.NextLine(), std::nullopt) << "the dropped line comes first";
  EXPECT_TRUE(buffer.HasLine());
  EXPECT_TRUE(buffer.TakeOverlongLine());
  EXPECT_EQ(buffer.NextLine(), "two");
  EXPECT_FALSE(buffer.HasLine());

  buffer.Append("longer");
  buffer.Clear();
  buffer.Append("new\n");
  EXPECT_FALSE(buffer.TakeOverlongLine()) << "a cleared buffer starts a new stream";
  EXPECT_EQ(buffer.NextLine(), "new");
}

}  // namespace
}  // namespace borvik
