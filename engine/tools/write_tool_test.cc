/*
 * Runs the Write tool on real files in a temporary folder and compares the resulting bytes,
 * messages and permission bits. The fixture adds two shorthands, one for writes that should
 * succeed and one for writes that should be refused. Tests that overwrite a file made outside the
 * tool call ReadWhole first, because the tool refuses to replace a file that was not read. The
 * central table covers how encoding, byte order mark and line endings are chosen.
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
using ::testing::StartsWith;
using testing::kModified;
using testing::kNotRead;

class WriteToolTest : public testing::FileToolTest {
 protected:
  // Goes by another name than the fixture's own Write, which puts a file on disk without the tool
  // and so leaves it unread.
  std::string WriteTool(const std::string& path, const std::string& content) {
    return RunText("Write", {{"file_path", path}, {"content", content}});
  }
  std::string WriteFails(const std::string& path, const std::string& content) {
    return RunError("Write", {{"file_path", path}, {"content", content}});
  }
};

TEST_F(WriteToolTest, Registration) {
  const auto schema = registry_.GetToolDefinition("Write").schema;
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->result_size_limit, 50000);
  EXPECT_EQ(schema->parameters["required"], Json::array({"file_path", "content"}));
  EXPECT_THAT(schema->description, StartsWith("Writes a file to the local filesystem.\n\nUsage:\n- "));
  EXPECT_EQ(schema->description.back(), '\n');
}

TEST_F(WriteToolTest, CreatesFileAndFoldersRelativeToTheWorkingFolder) {
  EXPECT_EQ(WriteTool("new/dir/a.txt", "hello\n"), "Successfully wrote to file: new/dir/a.txt");
  EXPECT_EQ(Bytes(dir_ / "new/dir/a.txt"), "hello\n");
  // The write is atomic, so no temporary file may remain beside the result.
  EXPECT_THAT(TempLeftovers(dir_ / "new/dir"), IsEmpty());
}

TEST_F(WriteToolTest, StorageFormOfTheResult) {
  struct Case {
    std::string label;
    // Empty for the "new-" cases, where the content alone decides the stored form.
    std::optional<std::string> existing;  // read before the write when present
    std::string content;
    std::string bytes;
  };
  // New files keep the form of their content, except that a lone "\r" is dropped. Overwritten
  // files keep their old form: "a\nb\n" over a CRLF file is stored as "a\r\nb\r\n", and "x\ny"
  // over big-endian UTF-16 with CRLF gets the FE FF mark and 00 0D 00 0A for its line end. The
  // mark follows the old file as well, so it is removed in "bom-over-plain" and added in
  // "plain-over-bom". The s suffix keeps the zero bytes, at which a plain literal would be cut
  // off.
  const std::vector<Case> cases = {
      {"new-crlf", std::nullopt, "a\r\nb\r\n", "a\r\nb\r\n"},
      {"new-lf", std::nullopt, "a\nb", "a\nb"},
      {"new-lone-cr", std::nullopt, "a\rb\n", "ab\n"},
      {"new-empty", std::nullopt, "", ""},
      {"new-bom", std::nullopt, "\xEF\xBB\xBFx\n", "\xEF\xBB\xBFx\n"},
      {"over-crlf", "old\r\nfile\r\n", "a\nb\n", "a\r\nb\r\n"},
      {"over-lf-with-crlf", "old\n", "a\r\nb", "a\nb"},
      {"over-utf16", EncodeUtf8ToText("old", TextEncoding::Utf16Le), "n\xC3\xA9w", "\xFF\xFEn\0\xE9\0w\0"s},
      {"over-utf16be-crlf", EncodeUtf8ToText("o\r\n", TextEncoding::Utf16Be), "x\ny", "\xFE\xFF\0x\0\r\0\n\0y"s},
      {"bom-over-plain", "plain", "\xEF\xBB\xBFtext", "text"},
      {"plain-over-bom", "\xEF\xBB\xBFold", "text", "\xEF\xBB\xBFtext"},
  };
  for (const Case& c : cases) {
    const fs::path path = dir_ / c.label;
    if (c.existing) {
      Write(c.label, *c.existing);
      // Without this read, the overwrite below would be refused.
      ReadWhole(path);
    }
    EXPECT_EQ(WriteTool(path.string(), c.content), "Successfully wrote to file: " + path.string()) << c.label;
    EXPECT_EQ(Bytes(path), c.bytes) << c.label;
  }
}

TEST_F(WriteToolTest, ExistingFileMustBeReadAndUnchanged) {
  const fs::path path = Write("f.txt", "original\n");
  EXPECT_EQ(WriteFails(path.string(), "x"), kNotRead);

  ReadWhole(path);
  Write("f.txt", "edited by the user\n");
  // Moves the time by five seconds so that the change shows even where two quick writes would get
  // the same timestamp.
  ShiftMtime(path, std::chrono::seconds(5));
  EXPECT_EQ(WriteFails(path.string(), "x"), kModified);
  // The refused write must leave the user's text as it was.
  EXPECT_EQ(Bytes(path), "edited by the user\n");
  EXPECT_THAT(TempLeftovers(dir_.path()), IsEmpty());

  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(WriteFails("folder", "x"), "Cannot write directory with Write: folder");
}

TEST_F(WriteToolTest, WrittenFileCountsAsRead) {
  EXPECT_EQ(WriteTool("twice.txt", "one"), "Successfully wrote to file: twice.txt");
  // No Read comes between the two writes, so the first one must have recorded the file as read.
  EXPECT_EQ(WriteTool("twice.txt", "two"), "Successfully wrote to file: twice.txt");
  EXPECT_EQ(Bytes(dir_ / "twice.txt"), "two");
  // The write's record carries no range, so a Read reads the file again.
  EXPECT_EQ(ReadWhole(dir_ / "twice.txt"), "     1\ttwo");
  EXPECT_EQ(RunText("Edit", {{"file_path", "twice.txt"}, {"old_string", "two"}, {"new_string", "three"}}),
            R"({"file_path":"twice.txt","ok":true,"replace_all":false,"replacements":1})");
}

TEST_F(WriteToolTest, KeepsPermissionBits) {
  const fs::path path = Write("script.sh", "#!/bin/sh\n");
  // 0750 differs from the bits a newly created file normally gets, so it survives only if the tool
  // carries it over to the replacement.
  ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
  ReadWhole(path);
  WriteTool(path.string(), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(Mode(path), 0750u);
  EXPECT_EQ(Bytes(path), "#!/bin/sh\necho hi\n");
}

TEST_F(WriteToolTest, ArgumentForms) {
  // "path" is accepted in place of file_path.
  EXPECT_EQ(RunText("Write", {{"path", "alias.txt"}, {"content", "x"}}), "Successfully wrote to file: alias.txt");
  EXPECT_EQ(Bytes(dir_ / "alias.txt"), "x");
  // One argument is missing in each of the first two forms, and the third is not an object at all;
  // all three get the same message.
  for (const Json& args : {Json{{"file_path", "a"}}, Json{{"content", "x"}}, Json::array()}) {
    EXPECT_EQ(RunError("Write", args), "Missing required parameters: file_path, content") << args.dump();
  }
  // Content that is not text is refused with the JSON library's own words, whatever it is.
  for (const Json& content : {Json(7), Json::array({"x"}), Json(nullptr)}) {
    EXPECT_THAT(RunError("Write", {{"file_path", "typed.txt"}, {"content", content}}),
                ::testing::HasSubstr("type must be string")) << content.dump();
  }
  // The type check comes before the write, so none of the three attempts may have created the
  // file.
  EXPECT_FALSE(fs::exists(dir_ / "typed.txt"));
}

TEST_F(WriteToolTest, RefusesSpecialFilesWithoutBlocking) {
  const fs::path fifo = dir_ / "pipe";
  // Opening a pipe that has no writer normally blocks a reader, so a plain open would hang this
  // test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(WriteFails(fifo.string(), "x"), "Failed to open: " + fifo.string());
  EXPECT_EQ(WriteFails("/dev/null", "x"), "Failed to open: /dev/null");
}

}  // namespace
}  // namespace borvik
