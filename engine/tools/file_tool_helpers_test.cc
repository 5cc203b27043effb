/*
 * Checks the file tool helpers against real files in a temporary folder. The fixture gives each
 * test its own folder and a tool context with an empty read state; tests load and record files
 * through that context, change files or state, and then look at messages, bytes, permission bits
 * and records. Expected failures are compared by their full message, since that text is part of
 * what the helpers promise. A test that overwrites an existing file successfully must record it
 * first, or the write guard refuses it.
 */
#include "tools/file_tool_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "tools/file_tool_test_fixture.h"

namespace borvik::file_tool {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kModified;
using testing::kNotRead;

// Turns a throw into its message so that it can be compared directly. An empty result means that
// nothing was thrown.
template <typename Fn>
std::string ErrorOf(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Follows links. If the file cannot be examined, the zeroed structure gives mode 0.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class FileToolHelpersTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no records carry over from one test to
  // another.
  FileToolHelpersTest() { context_.file_read_state = std::make_shared<FileReadState>(); }

  FileReadState& state() { return *context_.file_read_state; }

  void RecordWhole(const fs::path& path) {
    TextEncoding encoding;
    bool bom;
    TextLineEnding ending;
    std::string text = LoadFileTextNormalized(path, path.string(), context_, &encoding, &bom, &ending, "read");
    RecordFileReadState(context_, path, std::move(text), encoding, bom, ending, 1, std::nullopt);
  }

  // Names of temporary files still lying directly in the folder. Subfolders are not searched, so
  // tests that rely on this write at the top level.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().find(".borvik.tmp.") != std::string::npos) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  testing::TempDir dir_;
  ToolRegistry::ToolContext context_;
};

TEST_F(FileToolHelpersTest, ResolvesPathsLexically) {
  const fs::path cwd = fs::current_path();
  struct Case {
    std::string path;
    std::string working_dir;
    fs::path expected;
  };
  // None of these paths has to exist. The rows show that ".." cannot climb above the root, that
  // "~" is an ordinary name, that an absolute path ignores the working folder, and that a relative
  // working folder hangs below the current directory.
  const std::vector<Case> cases = {
      {"a/../b.txt", "", cwd / "b.txt"},
      {"a/../b.txt", "/w/case", "/w/case/b.txt"},
      {"/x/./y", "/w", "/x/y"},
      {"/x/../../y", "/w", "/y"},
      {"~/f", "/w", "/w/~/f"},
      {"../up.txt", "/w/case", "/w/up.txt"},
      {"rel.txt", "sub", cwd / "sub/rel.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveToolPath(c.path, c.working_dir), c.expected) << c.path << " in " << c.working_dir;
  }
}

TEST_F(FileToolHelpersTest, SizeGuardAllowsExactlyOneGibibyte) {
  const fs::path exact = dir_ / "exact.bin";
  const fs::path over = dir_ / "over.bin";
  std::ofstream(exact).close();
  std::ofstream(over).close();
  fs::resize_file(exact, kMaxFileOperationBytes);  // sparse: costs no disk
  fs::resize_file(over, kMaxFileOperationBytes + 1);

  // The limit itself still passes; one byte more is refused.
  EXPECT_EQ(ValidateFileOperationSize(exact, "exact.bin", "read"), kMaxFileOperationBytes);
  // The message carries the display text and the operation given by the caller, not the real path.
  EXPECT_EQ(ErrorOf([&] { ValidateFileOperationSize(over, "shown/over.bin", "edit"); }),
            "File is too large to edit: shown/over.bin");
  // A missing file yields no size and no exception.
  EXPECT_EQ(ValidateFileOperationSize(dir_ / "missing", "missing", "read"), std::nullopt);
}

TEST_F(FileToolHelpersTest, ImageTypeNeedsMatchingExtensionAndContent) {
  // The s suffix keeps the zero bytes; a plain literal would be cut at the first of them.
  const std::string png = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s;
  const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF"s;
  struct Case {
    std::string name;
    std::string content;
    std::optional<std::string> type;
  };
  // An extension in capitals is accepted. Content of another image type, an image behind a text
  // extension, and an .svg without markup all give nothing.
  const std::vector<Case> cases = {
      {"upper.PNG", png, "image/png"},
      {"photo.jpeg", jpeg, "image/jpeg"},
      {"jpeg-inside.png", jpeg, std::nullopt},
      {"png-inside.txt", png, std::nullopt},
      {"drawing.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"notes.svg", "just words", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectImageMimeType(dir_.WriteFile(c.name, c.content)), c.type) << c.name;
  }
}

TEST_F(FileToolHelpersTest, LoadsTextNormalizedWithItsStorageForm) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string text;
    TextEncoding encoding;
    bool bom;
    TextLineEnding ending;
  };
  // The mark flag is true only for the UTF-8 mark; the UTF-16 and UTF-32 rows start with a mark
  // and still expect false. "utf8-no-bom-ef" begins with the byte EF without being a mark, so its
  // text must stay whole. The "gbk" bytes are not valid UTF-8 and must pass through unchanged
  // apart from the CR.
  const std::vector<Case> cases = {
      {"empty", "", "", TextEncoding::Utf8, false, TextLineEnding::Lf},
      {"crlf", "a\rb\r\nc", "ab\nc", TextEncoding::Utf8, false, TextLineEnding::CrLf},
      {"lone-cr", "a\rb", "ab", TextEncoding::Utf8, false, TextLineEnding::Lf},
      {"utf8-bom", "\xEF\xBB\xBFhi\n", "hi\n", TextEncoding::Utf8, true, TextLineEnding::Lf},
      {"utf8-no-bom-ef", "\xEF\xBC\x81", "\xEF\xBC\x81", TextEncoding::Utf8, false, TextLineEnding::Lf},
      {"utf16le", "\xFF\xFEh\0i\0\r\0\n\0"s, "hi\n", TextEncoding::Utf16Le, false, TextLineEnding::CrLf},
      {"utf16be", "\xFE\xFF\0h\0i"s, "hi", TextEncoding::Utf16Be, false, TextLineEnding::Lf},
      {"utf32le", "\xFF\xFE\0\0h\0\0\0"s, "h", TextEncoding::Utf32Le, false, TextLineEnding::Lf},
      {"utf32be", "\0\0\xFE\xFF\0\0\0h"s, "h", TextEncoding::Utf32Be, false, TextLineEnding::Lf},
      {"gbk", "\xC4\xE3\xBA\xC3\r\n", "\xC4\xE3\xBA\xC3\n", TextEncoding::Utf8, false, TextLineEnding::CrLf},
  };
  for (const Case& c : cases) {
    const fs::path path = dir_.WriteFile(c.label, c.bytes);
    TextEncoding encoding = TextEncoding::Utf32Be;
    // Starts as the opposite of the expected value, so the check fails if the call does not set
    // it.
    bool bom = !c.bom;
    TextLineEnding ending = TextLineEnding::CrLf;
    EXPECT_EQ(LoadFileTextNormalized(path, c.label, context_, &encoding, &bom, &ending, "read"), c.text) << c.label;
    EXPECT_EQ(encoding, c.encoding) << c.label;
    EXPECT_EQ(bom, c.bom) << c.label;
    EXPECT_EQ(ending, c.ending) << c.label;
  }
}

TEST_F(FileToolHelpersTest, LoadRefusesWhatIsNotARegularFile) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without the refusal this would block forever waiting for a writer.
  EXPECT_EQ(ErrorOf([&] { LoadFileTextNormalized(fifo, "pipe", context_, nullptr, nullptr, nullptr, "edit"); }),
            "Failed to open: pipe");
  EXPECT_EQ(
      ErrorOf([&] { LoadFileTextNormalized(dir_ / "nope", "nope", context_, nullptr, nullptr, nullptr, "edit"); }),
      "Failed to open: nope");
}

TEST_F(FileToolHelpersTest, LoadStopsWhenCancelled) {
  // More than two chunks of 131072 bytes, so that the load has to poll at least twice before it
  // reaches the end.
  const fs::path path = dir_.WriteFile("big.txt", std::string(300000, 'x'));
  int polls = 0;
  // Cancels at the second poll only. The count checked below shows that the load stopped there
  // instead of reading on.
  context_.is_cancelled = [&] { return ++polls == 2; };
  EXPECT_EQ(ErrorOf([&] { LoadFileTextNormalized(path, "big.txt", context_, nullptr, nullptr, nullptr, "read"); }),
            "File operation cancelled by user");
  EXPECT_EQ(polls, 2);
}

TEST_F(FileToolHelpersTest, WritesInTheRequestedStorageForm) {
  struct Case {
    std::string text;
    TextEncoding encoding;
    bool bom;
    TextLineEnding ending;
    std::string bytes;
  };
  // A text that already has CRLF, or a leading mark, loses it when the requested form has none.
  // UTF-32 gets its mark although the flag is false, and bytes that are not valid UTF-8 are stored
  // as given.
  const std::vector<Case> cases = {
      {"x\ny", TextEncoding::Utf8, false, TextLineEnding::CrLf, "x\r\ny"},
      {"x\r\ny", TextEncoding::Utf8, false, TextLineEnding::Lf, "x\ny"},
      {"\xEF\xBB\xBFx", TextEncoding::Utf8, false, TextLineEnding::Lf, "x"},
      {"x", TextEncoding::Utf8, true, TextLineEnding::Lf, "\xEF\xBB\xBFx"},
      {"h\n", TextEncoding::Utf16Le, true, TextLineEnding::CrLf, "\xFF\xFEh\0\r\0\n\0"s},
      {"h", TextEncoding::Utf32Be, false, TextLineEnding::Lf, "\0\0\xFE\xFF\0\0\0h"s},
      {"\xC4\xE3\n", TextEncoding::Utf8, false, TextLineEnding::Lf, "\xC4\xE3\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case: the file does not exist yet, so the guard lets the write pass
    // without a record.
    const fs::path path = dir_ / ("out" + std::to_string(n++));
    WriteFileAtomicUtf8(path, c.text, context_, c.encoding, c.bom, c.ending);
    // The counter has already moved on, so a failure prints the case's position counted from one.
    EXPECT_EQ(testing::TempDir::ReadFile(path), c.bytes) << n;
  }
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

TEST_F(FileToolHelpersTest, WriteCreatesMissingParents) {
  const fs::path path = dir_ / "a/b/c.txt";
  WriteFileAtomicUtf8(path, "deep", context_, TextEncoding::Utf8, false, TextLineEnding::Lf);
  EXPECT_EQ(testing::TempDir::ReadFile(path), "deep");

  // A plain file stands where a folder is needed. It is not a link, so the general message is
  // expected, and it names the parent folder and not the file.
  dir_.WriteFile("blocker", "a file, not a folder");
  EXPECT_EQ(ErrorOf([&] {
              WriteFileAtomicUtf8(dir_ / "blocker/x.txt", "x", context_, TextEncoding::Utf8, false, TextLineEnding::Lf);
            }),
            "Failed to create parent directories: " + (dir_ / "blocker").string());
}

// The refusal comes after the temporary file has been written in full, so this also covers its
// removal on the way out.
TEST_F(FileToolHelpersTest, CommitTimeCheckLeavesTargetAndNoTemporaryFile) {
  const fs::path path = dir_.WriteFile("kept.txt", "original");
  // Never read: the check before the rename refuses it.
  EXPECT_EQ(ErrorOf([&] { WriteFileAtomicUtf8(path, "new", context_, TextEncoding::Utf8, false, TextLineEnding::Lf); }),
            kNotRead);
  EXPECT_EQ(testing::TempDir::ReadFile(path), "original");
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

TEST_F(FileToolHelpersTest, CancelledWriteLeavesTargetAndNoTemporaryFile) {
  const fs::path path = dir_.WriteFile("kept.txt", "original");
  RecordWhole(path);
  // Set only after the recording, because loading polls the same callback and would be cancelled
  // too. The 200000 bytes need two pieces, so the write stops after the first 131072.
  context_.is_cancelled = [] { return true; };
  EXPECT_EQ(ErrorOf([&] {
              WriteFileAtomicUtf8(path, std::string(200000, 'n'), context_, TextEncoding::Utf8, false,
                                  TextLineEnding::Lf);
            }),
            "File operation cancelled by user");
  EXPECT_EQ(testing::TempDir::ReadFile(path), "original");
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

TEST_F(FileToolHelpersTest, ReplacedFileKeepsItsPermissionBits) {
  // Each mode differs from the others in the group or owner bits, so a fixed mode in the writer
  // could not satisfy all three rounds.
  for (mode_t mode : {0600, 0640, 0755}) {
    const fs::path path = dir_.WriteFile("mode.txt", "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    // Needed in every round: the file exists, and the rewrite above gave it new content and a new
    // time.
    RecordWhole(path);
    WriteFileAtomicUtf8(path, "new", context_, TextEncoding::Utf8, false, TextLineEnding::Lf);
    EXPECT_EQ(ModeOf(path), mode);
    EXPECT_EQ(testing::TempDir::ReadFile(path), "new");
  }
  // A new file gets what any new file of this process gets, not the private mode of the temporary file.
  const fs::path reference = dir_.WriteFile("reference.txt", "");
  // Compared with a file made in the ordinary way, so the test holds under whatever umask it runs
  // with.
  const fs::path created = dir_ / "created.txt";
  WriteFileAtomicUtf8(created, "x", context_, TextEncoding::Utf8, false, TextLineEnding::Lf);
  EXPECT_EQ(ModeOf(created), ModeOf(reference));
}

TEST_F(FileToolHelpersTest, WriteThroughLinkKeepsTheLink) {
  const fs::path target = dir_.WriteFile("target.txt", "old");
  const fs::path link = dir_ / "link.txt";
  fs::create_symlink(target, link);
  // Recorded under the link's name while the write checks the resolved target. It passes because
  // both paths lead to the same record key.
  RecordWhole(link);
  WriteFileAtomicUtf8(link, "new", context_, TextEncoding::Utf8, false, TextLineEnding::Lf);
  // symlink_status looks at the link itself; fs::status would follow it and report a regular file
  // in either case.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(testing::TempDir::ReadFile(target), "new");
}

TEST_F(FileToolHelpersTest, WriteGuardRefusals) {
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const fs::path unread = dir_.WriteFile("unread.txt", "x");

  // A missing file passes, which is what allows new files to be created without a read.
  EXPECT_EQ(ErrorOf([&] { ValidateWriteRequiresRead(context_, dir_ / "missing.txt", "missing.txt"); }), "");
  EXPECT_EQ(ErrorOf([&] { ValidateWriteRequiresRead(context_, folder, "folder"); }),
            "Cannot write directory with Write: folder");
  EXPECT_EQ(ErrorOf([&] { ValidateWriteRequiresRead(context_, unread, "unread.txt"); }), kNotRead);
  // A context without any state gives the same message as a file that was not read.
  ToolRegistry::ToolContext without_state;
  EXPECT_EQ(ErrorOf([&] { ValidateWriteRequiresRead(without_state, unread, "unread.txt"); }), kNotRead);
}

TEST_F(FileToolHelpersTest, WriteGuardComparesTextWhenTimeMoved) {
  const fs::path path = dir_.WriteFile("f.txt", "same\n");
  // Runs the guard and returns its message. Each step below records the file again first, so it
  // starts from the file's current time and text.
  auto guard = [&] { return ErrorOf([&] { ValidateWriteRequiresRead(context_, path, "f.txt"); }); };

  RecordWhole(path);
  // A later time alone makes the guard load the file and compare; the text is the same, so it
  // passes.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(guard(), "") << "touched, same text";

  RecordWhole(path);
  // An earlier time passes by the time test alone.
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(50));
  EXPECT_EQ(guard(), "") << "time went backwards";

  RecordWhole(path);
  dir_.WriteFile("f.txt", "changed\n");
  // Moved well ahead so that the time is later than the recorded one whatever the clock's
  // resolution; only then is the text compared.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(100));
  EXPECT_EQ(guard(), kModified);

  // A ranged read keeps no text, so any later time counts as a change.
  RecordFileReadState(context_, path, std::nullopt, TextEncoding::Utf8, false, TextLineEnding::Lf, 1, 5);
  // The text on disk does not change here. The refusal comes solely from the missing recorded
  // text.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(guard(), kModified);
}

TEST_F(FileToolHelpersTest, RecordsShareOneKeyPerFile) {
  const fs::path path = dir_.WriteFile("sub/f.txt", "x");
  fs::create_symlink(path, dir_ / "alias.txt");
  RecordWhole(path);
  // Asked with another spelling and then through a link. Both must reach the record made under the
  // plain path, and the cache must hold a single entry.
  EXPECT_TRUE(IsFileReadUnchanged(context_, dir_ / "sub/../sub/f.txt", 1, std::nullopt));
  EXPECT_TRUE(IsFileReadUnchanged(context_, dir_ / "alias.txt", 1, std::nullopt));
  EXPECT_EQ(state().cache.Size(), 1u);
}

TEST_F(FileToolHelpersTest, UnchangedNeedsSameRangeAndTime) {
  const fs::path path = dir_.WriteFile("f.txt", "x");
  RecordFileReadState(context_, path, std::nullopt, TextEncoding::Utf8, false, TextLineEnding::Lf, 3, 10);
  EXPECT_TRUE(IsFileReadUnchanged(context_, path, 3, 10));
  // No limit is a different range from a limit of 10, even if the file is shorter than either.
  EXPECT_FALSE(IsFileReadUnchanged(context_, path, 3, std::nullopt));
  EXPECT_FALSE(IsFileReadUnchanged(context_, path, 4, 10));
  // One second is enough: this check does not fall back to comparing texts as the write guard
  // does.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
  EXPECT_FALSE(IsFileReadUnchanged(context_, path, 3, 10));

  // A write leaves no offset, so it never counts as an unchanged read.
  RecordFileReadState(context_, path, "x", TextEncoding::Utf8, false, TextLineEnding::Lf, std::nullopt, std::nullopt);
  EXPECT_FALSE(IsFileReadUnchanged(context_, path, 1, std::nullopt));

  ToolRegistry::ToolContext without_state;
  EXPECT_FALSE(IsFileReadUnchanged(without_state, path, 1, std::nullopt));
  // A missing file has no time to compare, so it cannot count as unchanged.
  EXPECT_FALSE(IsFileReadUnchanged(context_, dir_ / "missing", 1, std::nullopt));
}

TEST_F(FileToolHelpersTest, ContentBudgetIsKeptAcrossRecords) {
  const fs::path a = dir_.WriteFile("a.txt", "a");
  const fs::path b = dir_.WriteFile("b.txt", "b");
  // The recorded texts are longer than the files on purpose: the byte total follows the text
  // passed in, not the size on disk. The second record of the first file replaces its 10 bytes
  // with 5, so the total is 20 + 5 = 25.
  RecordFileReadState(context_, a, std::string(10, 'a'), TextEncoding::Utf8, false, TextLineEnding::Lf, 1, {});
  RecordFileReadState(context_, b, std::string(20, 'b'), TextEncoding::Utf8, false, TextLineEnding::Lf, 1, {});
  RecordFileReadState(context_, a, std::string(5, 'a'), TextEncoding::Utf8, false, TextLineEnding::Lf, 1, {});
  EXPECT_EQ(state().content_bytes, 25u);

  ClearFileReadState(context_.file_read_state, b);
  EXPECT_EQ(state().content_bytes, 5u);

  // The total never goes below zero, even when it was already lower than a record's text.
  state().content_bytes = 2;
  // The record holds 5 bytes while the total says 2, so a plain subtraction would wrap around.
  ClearFileReadState(context_.file_read_state, a);
  EXPECT_EQ(state().content_bytes, 0u);
  EXPECT_EQ(state().cache.Size(), 0u);
  ClearFileReadState(nullptr, a);  // no state: nothing happens
}

TEST_F(FileToolHelpersTest, OversizedTextEmptiesTheStateAndKeepsOneRecordWithoutText) {
  for (int i = 0; i < 3; ++i) {
    const fs::path path = dir_.WriteFile("small" + std::to_string(i), "s");
    RecordWhole(path);
  }
  const fs::path big = dir_.WriteFile("big.txt", "b");
  // 30 MiB is above the 25 MiB budget even with nothing else held, so making room removes the
  // three small records. The new record is then kept without its text, which leaves the total at
  // 0.
  RecordFileReadState(context_, big, std::string(30 * 1024 * 1024, 'b'), TextEncoding::Utf8, false, TextLineEnding::Lf,
                      std::nullopt, std::nullopt);
  const std::vector<FileReadStateEntry> snapshot = SnapshotFileReadState(context_.file_read_state);
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].path, big);
  EXPECT_FALSE(snapshot[0].content.has_value());
  EXPECT_EQ(state().content_bytes, 0u);
}

TEST_F(FileToolHelpersTest, EvictsLeastRecentlyUsedBeyondCapacity) {
  std::vector<fs::path> paths;
  // The files must really exist, since recording reads each one's modification time and does
  // nothing when that fails.
  for (int i = 0; i < 101; ++i) paths.push_back(dir_.WriteFile("f" + std::to_string(i), "x"));
  for (int i = 0; i < 100; ++i) {
    RecordFileReadState(context_, paths[i], "x", TextEncoding::Utf8, false, TextLineEnding::Lf, 1, {});
  }
  // Looking f0 up makes it the most recent, so f1 is the one that leaves.
  EXPECT_TRUE(IsFileReadUnchanged(context_, paths[0], 1, std::nullopt));
  // The 101st record. With 100 already held, exactly one has to leave first.
  RecordFileReadState(context_, paths[100], "x", TextEncoding::Utf8, false, TextLineEnding::Lf, 1, {});

  const std::vector<FileReadStateEntry> snapshot = SnapshotFileReadState(context_.file_read_state);
  ASSERT_EQ(snapshot.size(), 100u);
  // Newest first: f100, then f0 because of the lookup, then f99 down to f2. That makes 2 + 98 =
  // 100 entries of one byte each, which is also the expected total.
  EXPECT_EQ(snapshot[0].path, paths[100]);
  EXPECT_EQ(snapshot[1].path, paths[0]);
  EXPECT_EQ(snapshot[99].path, paths[2]);
  EXPECT_EQ(state().content_bytes, 100u);

  state().Clear();
  EXPECT_TRUE(SnapshotFileReadState(context_.file_read_state).empty());
  EXPECT_EQ(state().content_bytes, 0u);
  EXPECT_TRUE(SnapshotFileReadState(nullptr).empty());
}

TEST_F(FileToolHelpersTest, RecordsNothingForAMissingFile) {
  RecordFileReadState(context_, dir_ / "missing", "x", TextEncoding::Utf8, false, TextLineEnding::Lf, 1, {});
  EXPECT_EQ(state().cache.Size(), 0u);
  ToolRegistry::ToolContext without_state;
  // Only has to return without throwing; there is no state to look at afterwards.
  RecordFileReadState(without_state, dir_.WriteFile("f", "x"), "x", TextEncoding::Utf8, false, TextLineEnding::Lf, 1,
                      {});
}

TEST_F(FileToolHelpersTest, ConcurrentRecordsKeepTheByteTotal) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 8; ++i) paths.push_back(dir_.WriteFile("f" + std::to_string(i), "x"));
  std::vector<std::thread> threads;
  // Six threads walk the same eight files, each starting one file further on, so they keep meeting
  // on the same keys with clearing, lookups and records of varying size. Eight texts of at most
  // 299 bytes stay far below both limits, so no record is evicted for space and the total depends
  // on replacing and clearing alone.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const fs::path& path = paths[(t + i) % paths.size()];
        if (i % 7 == 0) {
          ClearFileReadState(context_.file_read_state, path);
        } else if (i % 3 == 0) {
          IsFileReadUnchanged(context_, path, 1, std::nullopt);
        } else {
          RecordFileReadState(context_, path, std::string(static_cast<std::size_t>(i), 'c'), TextEncoding::Utf8, false,
                              TextLineEnding::Lf, 1, std::nullopt);
        }
      }
    });
  }
  // All threads must have ended before the total is read below, because that read does not take
  // the mutex.
  for (std::thread& thread : threads) thread.join();
  std::size_t total = 0;
  for (const FileReadStateEntry& entry : SnapshotFileReadState(context_.file_read_state)) {
    total += entry.content ? entry.content->size() : 0;
  }
  // Any bytes counted twice or lost between the separate locked steps of a record would show up as
  // a difference here.
  EXPECT_EQ(state().content_bytes, total);
}

TEST(FileToolTextTest, TrimCopy) {
  EXPECT_EQ(TrimCopy(" \t\n"), "");
  EXPECT_EQ(TrimCopy(""), "");
  // Only the ends are trimmed; the space between the words stays.
  EXPECT_EQ(TrimCopy("\v\f\r x y \r\n"), "x y");
}

TEST(FileToolTextTest, CollectMatches) {
  // The search goes on after each match, so "aaaa" gives 0 and 2 but not 1, and in "aaa" the last
  // letter is left over.
  EXPECT_THAT(CollectMatches("aaaa", "aa"), ElementsAre(MatchSpan{0, 2}, MatchSpan{2, 2}));
  EXPECT_THAT(CollectMatches("aaa", "aa"), ElementsAre(MatchSpan{0, 2}));
  // An empty needle matches before each character and once at the end, with length 0.
  EXPECT_THAT(CollectMatches("abc", ""),
              ElementsAre(MatchSpan{0, 0}, MatchSpan{1, 0}, MatchSpan{2, 0}, MatchSpan{3, 0}));
  EXPECT_THAT(CollectMatches("abc", "x"), ::testing::IsEmpty());
  EXPECT_THAT(CollectMatches("", "x"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace borvik::file_tool
