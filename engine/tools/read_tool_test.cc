#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "base/text_encoding.h"
#include "tools/file_tool_test_fixture.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kBudget =
    "Read output exceeds the 25000-token budget. Use offset and limit parameters to read a smaller portion of the "
    "file.";
constexpr const char* kUnchanged =
    "File unchanged since last read. The content from the earlier Read tool_result in this conversation is still "
    "current - refer to that instead of re-reading.";
constexpr const char* kEmpty = "[system reminder] File exists but has empty contents.";

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line" + std::to_string(i) + "\n";
  return text;
}

class ReadToolTest : public testing::FileToolTest {
 protected:
  std::string ReadArgs(const fs::path& path, Json extra = Json::object()) {
    extra["file_path"] = path.string();
    return RunText("Read", extra);
  }
  std::string ReadFails(const std::string& path) { return RunError("Read", {{"file_path", path}}); }
  std::vector<FileReadStateEntry> Records() { return file_tool::SnapshotFileReadState(context_.file_read_state); }
};

TEST_F(ReadToolTest, RegistersWithoutResultLimit) {
  const auto schema = registry_.GetToolDefinition("Read").schema;
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->result_size_limit, -1);
  EXPECT_EQ(schema->parameters["required"], Json::array({"file_path"}));
  EXPECT_THAT(schema->description, StartsWith("Reads a file from the local filesystem."));
}

TEST_F(ReadToolTest, WholeFileContents) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"three-lines", "a\nb\nc", "     1\ta\n     2\tb\n     3\tc"},
      {"final-lf", "a\nb\n", "     1\ta\n     2\tb"},
      {"only-lf", "\n", "     1\t"},
      {"crlf", "a\r\n\r\nb\r\n", "     1\ta\n     2\t\n     3\tb"},
      {"only-cr", "\r\r\r", kEmpty},
      {"empty", "", kEmpty},
      {"utf8-bom", "\xEF\xBB\xBFx", "     1\tx"},
      {"utf16le", "\xFF\xFEh\0\xE9\0\n\0"s, "     1\th\xC3\xA9"},
      // A pair, a lone low surrogate, x, a high surrogate before A, and one cut off at the end.
      {"utf16be-surrogates",
       "\xFE\xFF\xD8\x3D\xDE\x00\xDC\x00\x00x\xD8\x3D\x00"
       "A\xD8\x3D"s,
       "     1\t\xF0\x9F\x98\x80\xEF\xBF\xBDx\xEF\xBF\xBD"
       "A\xEF\xBF\xBD"},
      {"utf16le-odd-byte", "\xFF\xFEh\0i"s, "     1\th\xEF\xBF\xBD"},
      {"utf32be-out-of-range", "\0\0\xFE\xFF\0\x11\0\0\0\0\0h\0"s, "     1\t\xEF\xBF\xBDh\xEF\xBF\xBD"},
      {"utf32le", "\xFF\xFE\0\0A\0\0\0\n\0\0\0B\0\0\0"s, "     1\tA\n     2\tB"},
      // Bytes that are not UTF-8 still reach the model, as valid UTF-8.
      {"stray-byte",
       "a\x80"
       "b\n",
       "     1\ta\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadWhole(Write(c.label, c.bytes)), c.output) << c.label;
  }
}

TEST_F(ReadToolTest, LegacyCodePageTextBecomesValidUtf8) {
  const std::string output = ReadWhole(Write("gbk.txt", "\xC4\xE3\xBA\xC3 ok\n"));
  EXPECT_TRUE(IsValidUtf8(output));
  EXPECT_THAT(output, ::testing::EndsWith(" ok"));
  EXPECT_THAT(output, HasSubstr("\xEF\xBF\xBD"));
}

TEST_F(ReadToolTest, LongLineNumbersAreWrittenWhole) {
  const fs::path path = Write("many.txt", std::string(1234567, '\n'));
  EXPECT_EQ(ReadArgs(path, {{"offset", 1234567}}), "1234567\t");
}

TEST_F(ReadToolTest, Paging) {
  struct Case {
    int lines;
    Json args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {10,
       {{"offset", 2}, {"limit", 2}},
       "     2\tline2\n     3\tline3\n\n[Read output truncated: showing lines 2-3 of 10. Call Read with offset 4 to "
       "continue.]"},
      {3, {{"offset", 2}, {"limit", 2}}, "     2\tline2\n     3\tline3"},
      {3,
       {{"offset", 2}, {"limit", 1}},
       "     2\tline2\n\n[Read output truncated: showing lines 2-2 of 3. Call Read with offset 3 to continue.]"},
      {3, {{"offset", 3}}, "     3\tline3"},
      {3, {{"offset", 5}}, "[No content: offset 5 is past end of file with 3 lines.]"},
      {3,
       {{"offset", 2147483647}, {"limit", 2147483647}},
       "[No content: offset 2147483647 is past end of file with 3 lines.]"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = Write("paged" + std::to_string(n++), Lines(c.lines));
    EXPECT_EQ(ReadArgs(path, c.args), c.output) << c.args.dump();
  }
}

TEST_F(ReadToolTest, BadOffsetOrLimit) {
  const fs::path path = Write("f.txt", "x\n");
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"offset", 0}}, "Parameter 'offset' must be a positive 32-bit integer"},
      {{{"offset", -3}}, "Parameter 'offset' must be a positive 32-bit integer"},
      {{{"offset", 2147483648u}}, "Parameter 'offset' must be a positive 32-bit integer"},
      {{{"offset", 1.5}}, "Parameter 'offset' must be a positive integer"},
      {{{"limit", "3"}}, "Parameter 'limit' must be a positive integer"},
      {{{"limit", nullptr}}, "Parameter 'limit' must be a positive integer"},
      {{{"limit", true}}, "Parameter 'limit' must be a positive integer"},
  };
  for (Case c : cases) {
    c.args["file_path"] = path.string();
    EXPECT_EQ(RunError("Read", c.args), c.error) << c.args.dump();
  }
}

TEST_F(ReadToolTest, AnswersUnchangedForTheSameRangeAndTime) {
  const fs::path path = Write("f.txt", Lines(5));
  const Json range = {{"offset", 2}, {"limit", 2}};
  EXPECT_THAT(ReadArgs(path, range), StartsWith("     2\tline2"));
  EXPECT_EQ(ReadArgs(path, range), kUnchanged);
  EXPECT_THAT(ReadArgs(path, {{"offset", 2}}), StartsWith("     2\tline2"));
  EXPECT_EQ(ReadArgs(path, {{"offset", 2}}), kUnchanged);
  ShiftMtime(path, std::chrono::seconds(2));
  EXPECT_THAT(ReadArgs(path, {{"offset", 2}}), StartsWith("     2\tline2"));

  // A whole read is recorded with offset 1, so an explicit offset 1 counts as the same range.
  EXPECT_THAT(ReadWhole(path), StartsWith("     1\tline1"));
  EXPECT_EQ(ReadArgs(path, {{"offset", 1}}), kUnchanged);
}

TEST_F(ReadToolTest, RecordsTheStorageFormAndWholeText) {
  const fs::path utf16 = Write("u16.txt", EncodeUtf8ToText("one\r\ntwo\r\n", TextEncoding::Utf16Le));
  const fs::path bom = Write("bom.txt", "\xEF\xBB\xBFtext");
  ReadWhole(utf16);
  ReadWhole(bom);
  ReadArgs(Write("ranged.txt", "r\n"), {{"limit", 5}});

  const std::vector<FileReadStateEntry> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].offset, 1);
  EXPECT_EQ(records[0].limit, 5);
  EXPECT_FALSE(records[0].content.has_value());

  EXPECT_EQ(records[1].content, "text");
  EXPECT_TRUE(records[1].has_bom);
  EXPECT_EQ(records[1].encoding, TextEncoding::Utf8);

  EXPECT_EQ(records[2].content, "one\ntwo\n");
  EXPECT_EQ(records[2].encoding, TextEncoding::Utf16Le);
  EXPECT_EQ(records[2].line_ending, TextLineEnding::CrLf);
  EXPECT_EQ(records[2].offset, 1);
  EXPECT_FALSE(records[2].limit.has_value());
}

TEST_F(ReadToolTest, DecodesWideTextAcrossChunkBoundaries) {
  // 6 bytes a line in UTF-16, so the 128 KiB read boundaries fall between the two halves of a surrogate pair.
  constexpr int kLines = 30000;
  constexpr int kPage = 8000;
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "\xF0\x9F\x98\x80\n";
  for (TextEncoding encoding : {TextEncoding::Utf16Le, TextEncoding::Utf16Be, TextEncoding::Utf32Le}) {
    const fs::path path = Write("wide" + std::to_string(static_cast<int>(encoding)), EncodeUtf8ToText(text, encoding));
    for (int offset = 1; offset <= kLines; offset += kPage) {
      std::string expected;
      for (int line = offset; line < std::min(offset + kPage, kLines + 1); ++line) {
        if (!expected.empty()) expected += "\n";
        std::string number = std::to_string(line);
        expected += std::string(6 - number.size(), ' ') + number + "\t\xF0\x9F\x98\x80";
      }
      EXPECT_THAT(ReadArgs(path, {{"offset", offset}, {"limit", kPage}}), StartsWith(expected))
          << static_cast<int>(encoding) << " at " << offset;
    }
    EXPECT_EQ(ReadArgs(path, {{"offset", kLines + 1}}),
              "[No content: offset 30001 is past end of file with 30000 lines.]");
  }
}

TEST_F(ReadToolTest, OutputBudget) {
  const std::string long_line(100001, 'x');
  const fs::path path = Write("long.txt", "short\n" + long_line + "\nend\n");
  EXPECT_EQ(RunError("Read", {{"file_path", path.string()}, {"offset", 2}, {"limit", 1}}), kBudget);
  EXPECT_EQ(ReadArgs(path, {{"offset", 1}, {"limit", 1}}),
            "     1\tshort\n\n[Read output truncated: showing lines 1-1 of 3. Call Read with offset 2 to continue.]");
  EXPECT_EQ(ReadArgs(path, {{"offset", 3}}), "     3\tend");

  // 7 bytes of prefix and 993 of text make 1,000 bytes a line, plus one separator between lines.
  auto lines_of_1000 = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(993, 'y') + "\n";
    return text;
  };
  const fs::path many = Write("many.txt", lines_of_1000(99));
  EXPECT_THAT(ReadWhole(many), StartsWith("     1\tyyy"));
  Write("many.txt", lines_of_1000(100));
  ShiftMtime(many, std::chrono::seconds(5));
  EXPECT_EQ(RunError("Read", {{"file_path", many.string()}}), kBudget);
  // The failed read dropped the earlier record, so the file must be read again before it may be written.
  EXPECT_THAT(RunError("Write", {{"file_path", many.string()}, {"content", "z"}}),
              StartsWith("File has not been read yet."));
}

TEST_F(ReadToolTest, Images) {
  const std::string png = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s;
  const fs::path image = Write("pics/shot.PNG", png);
  ReadWhole(Write("pics/plain.txt", "x"));
  const ToolRegistry::ToolResult result = Run("Read", {{"file_path", (dir_ / "pics/../pics/shot.PNG").string()}});
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(std::get<ImageBlock>(result.content[0]), (ImageBlock{image.string(), "image/png", "shot.PNG"}));
  EXPECT_EQ(Records().size(), 1u) << "an image read records nothing";

  // An image written by the tools has a record; reading it as an image forgets that record.
  const fs::path made = dir_ / "made.svg";
  EXPECT_EQ(
      RunError("Write", {{"file_path", made.string()}, {"content", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"}}),
      "");
  EXPECT_EQ(Records().size(), 2u);
  EXPECT_EQ(std::get<ImageBlock>(Run("Read", {{"file_path", made.string()}}).content.at(0)).mime, "image/svg+xml");
  EXPECT_EQ(Records().size(), 1u);

  EXPECT_THAT(ReadFails(Write("fake.png", "just text").string()), StartsWith("Cannot read binary file as text: "));
  EXPECT_EQ(ReadWhole(Write("words.svg", "not a drawing")), "     1\tnot a drawing");
}

TEST_F(ReadToolTest, RefusesBinaryContent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"utf16-no-bom.txt", "h\0i\0"s},
      {"controls.txt", "\x01\x02 abc def \x03"},
      {"archive.ZIP", "plain text"},
      {"nul-late.txt", std::string(5000, 'a') + "\0"s},
  };
  for (const auto& [name, bytes] : cases) {
    const fs::path path = Write(name, bytes);
    EXPECT_EQ(ReadFails(path.string()), "Cannot read binary file as text: " + path.string() +
                                            ". Use a specialized file tool or inspect a text export.")
        << name;
  }
  // One control byte in ten is still text.
  EXPECT_EQ(ReadWhole(Write("tenth.txt",
                            "\x01"
                            "abcdefghi")),
            "     1\t\x01"
            "abcdefghi");
}

TEST_F(ReadToolTest, RefusesDevicesSpecialFilesAndBadPaths) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/stdin", "Cannot read device or standard stream with Read: /dev/stdin"},
      {"/dev/./zero", "Cannot read device or standard stream with Read: /dev/./zero"},
      {"/proc/self/fd/1", "Cannot read device or standard stream with Read: /proc/self/fd/1"},
      {"/dev/null", "Cannot read special file or device with Read: /dev/null"},
      {fifo.string(), "Cannot read special file or device with Read: " + fifo.string()},
      {(dir_ / "folder").string(), "Cannot read directory with Read: " + (dir_ / "folder").string()},
      {(dir_ / "missing").string(), "File not found: " + (dir_ / "missing").string()},
      {"relative.txt", "file_path must be an absolute path: relative.txt"},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(ReadFails(path), error) << path;
  EXPECT_EQ(RunError("Read", {{"path", "/x"}}), "Missing required parameter: file_path");
}

TEST_F(ReadToolTest, RefusesFilesOverOneGibibyte) {
  const fs::path path = dir_ / "huge.txt";
  std::ofstream(path).close();
  fs::resize_file(path, (1ull << 30) + 1);
  EXPECT_EQ(ReadFails(path.string()), "File is too large to read: " + path.string());
}

TEST_F(ReadToolTest, StopsWhenCancelled) {
  const fs::path path = Write("big.txt", Lines(50000));
  context_.is_cancelled = [] { return true; };
  EXPECT_EQ(RunError("Read", {{"file_path", path.string()}, {"limit", 1}}), "File operation cancelled by user");
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace borvik
