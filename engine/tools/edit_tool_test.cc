/*
 * Checks the Edit tool from the outside: a test typically writes a file, reads it, sends Edit its
 * JSON arguments, then compares the answer or error text and the bytes left on disk. The order
 * matters, because an existing file that has not been read is refused. The read records live in
 * the fixture's context, so a read, a successful edit and the next edit within one test build on
 * each other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/text_encoding.h"
#include "tools/file_tool_test_fixture.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Json = nlohmann::json;
using ::testing::IsEmpty;
using testing::kModified;

// Adds Edit calls to the shared file tool fixture, one helper for calls that should succeed and
// one for calls that should be refused.
class EditToolTest : public testing::FileToolTest {
 protected:
  Json Edit(const fs::path& path, const std::string& old_string, const std::string& new_string,
            std::optional<bool> replace_all = std::nullopt) {
    Json args = {{"file_path", path.string()}, {"old_string", old_string}, {"new_string", new_string}};
    // The argument is left out unless the test gives it, so the tool's own default is exercised as
    // well.
    if (replace_all) args["replace_all"] = *replace_all;
    return Json::parse(RunText("Edit", args));
  }
  // Returns the error text for an exact comparison. Unlike Edit, it sends replace_all on each
  // call, false included.
  std::string EditFails(const fs::path& path, const std::string& old_string, const std::string& new_string,
                        bool replace_all = false) {
    return RunError("Edit", {{"file_path", path.string()},
                             {"old_string", old_string},
                             {"new_string", new_string},
                             {"replace_all", replace_all}});
  }
  // Writes the file and reads it whole, which gives Edit the read record it asks for before
  // changing an existing file.
  fs::path ReadFile(const std::string& rel, const std::string& bytes) {
    const fs::path path = Write(rel, bytes);
    ReadWhole(path);
    return path;
  }
};

TEST_F(EditToolTest, Registration) {
  const auto schema = registry_.GetToolDefinition("Edit").schema;
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->result_size_limit, 50000);
  EXPECT_EQ(schema->parameters["required"], Json::array({"file_path", "old_string", "new_string"}));
  EXPECT_EQ(schema->parameters["properties"]["replace_all"]["default"], false);
  // Every line of the description ends with CR LF.
  const std::string& description = schema->description;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(description.rfind("Performs exact string replacements in files.\r\n\r\nUsage:\r\n", 0), 0u);
  for (std::size_t pos = description.find('\n'); pos != std::string::npos; pos = description.find('\n', pos + 1)) {
    // Stops the test before pos - 1 could wrap around on a line feed at index 0.
    ASSERT_GT(pos, 0u);
    EXPECT_EQ(description[pos - 1], '\r') << pos;
  }
  EXPECT_EQ(description.substr(description.size() - 2), "\r\n");
}

// Compares the raw text rather than parsed JSON, so key order, missing spaces and the reported
// default of replace_all all count.
TEST_F(EditToolTest, AnswerIsCompactJson) {
  const fs::path path = ReadFile("a.txt", "alpha beta");
  EXPECT_EQ(RunText("Edit", {{"file_path", path.string()}, {"old_string", "beta"}, {"new_string", "gamma"}}),
            R"({"file_path":")" + path.string() + R"(","ok":true,"replace_all":false,"replacements":1})");
  EXPECT_EQ(Bytes(path), "alpha gamma");
}

// Edits must match on decoded text with plain line feeds, yet write the file back in its own
// encoding, byte order mark and line endings.
TEST_F(EditToolTest, KeepsStorageForm) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string old_string;
    std::string new_string;
    std::string result;
  };
  // In the first case "one\ntwo" has to match the stored "one\r\ntwo", and the three new lines
  // must go out joined by CR LF, while "three" stays as it was. In the second, CR LF sent in the
  // arguments must not be doubled.
  const std::vector<Case> cases = {
      {"crlf-span", "one\r\ntwo\r\nthree\r\n", "one\ntwo", "1\n2\n2b", "1\r\n2\r\n2b\r\nthree\r\n"},
      {"crlf-model-sends-crlf", "a\r\nb\r\n", "a\r\nb", "c\r\nd", "c\r\nd\r\n"},
      {"utf8-bom", "\xEF\xBB\xBFkeep me", "me", "it", "\xEF\xBB\xBFkeep it"},
      {"utf16be", EncodeUtf8ToText("x=1\r\n", TextEncoding::Utf16Be), "1", "\xE2\x82\xAC",
       EncodeUtf8ToText("x=\xE2\x82\xAC\r\n", TextEncoding::Utf16Be)},
      {"utf32le", EncodeUtf8ToText("abc", TextEncoding::Utf32Le), "b", "B",
       EncodeUtf8ToText("aBc", TextEncoding::Utf32Le)},
      // Bytes that are not UTF-8 around the match are written back untouched.
      {"gbk", "\xC4\xE3 = 1;\r\n", "1", "2", "\xC4\xE3 = 2;\r\n"},
  };
  for (const Case& c : cases) {
    // The label doubles as the file name, so the cases do not touch each other's files or read
    // records.
    const fs::path path = ReadFile(c.label, c.bytes);
    Edit(path, c.old_string, c.new_string);
    EXPECT_EQ(Bytes(path), c.result) << c.label;
  }
  // Checked once after all the cases: no edit may leave a temporary file beside its target.
  EXPECT_THAT(TempLeftovers(dir_.path()), IsEmpty());
}

TEST_F(EditToolTest, ReplaceAllAndUniqueness) {
  const fs::path path = ReadFile("a.txt", "aaaa");
  // Matches are counted without overlap: "aaaa" holds "aa" at 0 and 2, which makes 2, not the 3
  // that overlapping positions would give.
  EXPECT_EQ(EditFails(path, "aa", "b"),
            "Found 2 matches of the string to replace, but replace_all is false. To replace all occurrences, set "
            "replace_all to true. To replace only one occurrence, please provide more context to uniquely identify "
            "the instance.\nString: aa");
  EXPECT_EQ(Bytes(path), "aaaa");
  const Json answer = Edit(path, "aa", "b", true);
  EXPECT_EQ(answer["replacements"], 2);
  EXPECT_EQ(answer["replace_all"], true);
  EXPECT_EQ(Bytes(path), "bb");

  // With replace_all a single occurrence is fine too, and the replacement may contain the needle.
  EXPECT_EQ(Edit(path, "bb", "bbb", true)["replacements"], 1);
  // "bbb" contains "bb" again, so the result shows that replaced text is not searched a second
  // time.
  EXPECT_EQ(Bytes(path), "bbb");
}

TEST_F(EditToolTest, Refusals) {
  const fs::path path = ReadFile("a.txt", "content\n");
  // The two strings differ only in line endings and count as equal. Neither occurs in the file, so
  // this check comes before the search.
  EXPECT_EQ(EditFails(path, "a\r\nb", "a\nb"), "No changes to make: old_string and new_string are exactly the same.");
  // The error quotes the search string after its CR LF has become a line feed.
  EXPECT_EQ(EditFails(path, "miss\r\ning", "x"), "String to replace not found in file.\nString: miss\ning");
  // An empty old_string asks for a new file, which is refused here because the file already has
  // content.
  EXPECT_EQ(EditFails(path, "", "new"), "Cannot create new file - file already exists.");
  EXPECT_EQ(EditFails(dir_ / "missing.txt", "x", "y"), "String to replace not found in file.\nString: x");
  // Write alone leaves no read record, so the edit is refused although "x" is in the file.
  EXPECT_EQ(EditFails(Write("unread.txt", "x"), "x", "y"),
            "File has not been read yet. Read it first before writing to it.");
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(EditFails(dir_ / "folder", "x", "y"), "Cannot write directory with Write: " + (dir_ / "folder").string());
  // Only new_string is absent, yet the message names all three required parameters.
  EXPECT_EQ(RunError("Edit", {{"file_path", "a.txt"}, {"old_string", "x"}}),
            "Missing required parameters: file_path, old_string, new_string");
  // None of the refusals above may have changed the file or created the missing one.
  EXPECT_EQ(Bytes(path), "content\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
}

TEST_F(EditToolTest, EmptyOldStringCreatesOrFillsBlankFile) {
  // Here the path comes under the key "path" and is relative: the file lands below dir_, its
  // missing parent folders are created, and the answer repeats the path as given.
  EXPECT_EQ(RunText("Edit", {{"path", "made/deep/new.txt"}, {"old_string", ""}, {"new_string", "fresh\n"}}),
            R"({"file_path":"made/deep/new.txt","ok":true,"replace_all":false,"replacements":1})");
  EXPECT_EQ(Bytes(dir_ / "made/deep/new.txt"), "fresh\n");

  // A file holding only whitespace counts as blank, so an empty old_string replaces its whole
  // content instead of being refused.
  const fs::path blank = ReadFile("blank.txt", "  \n\t\n");
  Edit(blank, "", "filled");
  EXPECT_EQ(Bytes(blank), "filled");
}

TEST_F(EditToolTest, PartialReadAllowsEditsUntilTheFileMoves) {
  const fs::path path = Write("f.txt", "one\ntwo\nthree\n");
  // Only the second line is read, which is enough to permit an edit.
  RunText("Read", {{"file_path", path.string()}, {"offset", 2}, {"limit", 1}});
  Edit(path, "two", "2");
  // The edit's own record carries the text, so the next edit needs no Read.
  Edit(path, "2\nthree", "2\n3");
  EXPECT_EQ(Bytes(path), "one\n2\n3\n");

  const fs::path other = Write("g.txt", "x\ny\n");
  RunText("Read", {{"file_path", other.string()}, {"limit", 1}});
  // Only the modification time moves; the bytes stay the same. After a partial read that alone
  // must make the edit fail.
  ShiftMtime(other, std::chrono::seconds(3));
  EXPECT_EQ(EditFails(other, "x", "z"), kModified);
  EXPECT_EQ(Bytes(other), "x\ny\n");
}

TEST_F(EditToolTest, KeepsPermissionBits) {
  const fs::path path = Write("secret.txt", "key=1");
  // The mode is set before the read and must survive the edit, even if the tool puts a new file in
  // place of the old one.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ReadWhole(path);
  Edit(path, "1", "2");
  EXPECT_EQ(Mode(path), 0640u);
}

TEST_F(EditToolTest, FailureLeavesTheRecordAlone) {
  const fs::path path = ReadFile("a.txt", "abc");
  // The snapshot holds copies of the records, so the failed edit below cannot alter what is
  // compared.
  const auto before = file_tool::SnapshotFileReadState(context_.file_read_state);
  EditFails(path, "zzz", "y");
  const auto after = file_tool::SnapshotFileReadState(context_.file_read_state);
  // Asserted rather than expected, because the next lines index the first entry.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].content, before[0].content);
  EXPECT_EQ(after[0].offset, before[0].offset);
}

}  // namespace
}  // namespace borvik
