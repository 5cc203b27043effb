// The engine's own files hold the user's data (session titles, case paths, conversations, tool output): whatever
// the umask lets others read, they are created readable by their owner only, and a database an earlier version
// left readable by others is narrowed when the engine opens it.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;
namespace fs = std::filesystem;

// The permission bits of what stands at `path`, links not followed; -1 when nothing does.
int ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Sets the umask a desktop session usually has for the test's length.
class PrivateFilesTest : public CApiTest {
 protected:
  void SetUp() override {
    CApiTest::SetUp();
    saved_ = ::umask(022);
  }
  void TearDown() override {
    CApiTest::TearDown();
    ::umask(saved_);
  }
  mode_t saved_ = 0;
};

TEST_F(PrivateFilesTest, TheEnginesFilesAreTheOwnersOnly) {
  InitWithModel();
  const fs::path work = dir_ / "work";
  const std::string id = NewSession(work);
  // Enough matching text that the search's result is kept in a file of its own.
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += std::string(400, 'x') + "\n";
  dir_.WriteFile("work/long.txt", lines);
  server_.Enqueue(ToolCallReply("call_grep", "Grep", {{"pattern", "x"}, {"output_mode", "content"}, {"head_limit", 0}}));
  server_.Enqueue(TextReply({"done"}));
  ASSERT_EQ(Process(id, "search").content, "done");

  const fs::path transcripts = base() / "projects" / "work";
  const fs::path results = transcripts / id / "tool-results";
  ASSERT_TRUE(fs::is_directory(results));
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(results)) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u) << "the long result was kept in a file";
  const struct {
    fs::path path;
    int mode;
  } expected[] = {
      {base(), 0700},
      {base() / "SOUL.md", 0600},
      {base() / "IDENTITY.md", 0600},
      {base() / "USER.md", 0600},
      {dir_ / "db", 0700},
      {dir_ / "db" / "e.db", 0600},
      {base() / "projects", 0700},
      {transcripts, 0700},
      {transcripts / (id + ".jsonl"), 0600},
      {transcripts / id, 0700},
      {results, 0700},
      {kept[0], 0600},
  };
  for (const auto& e : expected) EXPECT_EQ(ModeOf(e.path), e.mode) << e.path;
}

TEST_F(PrivateFilesTest, ADatabaseLeftReadableByOthersIsNarrowedWhenOpened) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
  const fs::path database = dir_ / "db" / "e.db";
  // As an earlier version left them: the database and a write-ahead log beside it open to everyone.
  fs::permissions(database, fs::perms(0644));
  dir_.WriteFile("db/e.db-wal", "");
  fs::permissions(database.string() + "-wal", fs::perms(0644));
  // A folder someone made wider on purpose is theirs to keep.
  fs::permissions(dir_ / "db", fs::perms(0755));

  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  char* listing = nullptr;
  ASSERT_EQ(api().borvik_session_list(ctx_, &listing), BORVIK_OK);
  EXPECT_THAT(Take(listing), ::testing::HasSubstr(id)) << "the sessions are all still there";
  EXPECT_EQ(ModeOf(database), 0600);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const int mode = ModeOf(database.string() + suffix);
    if (mode != -1) {
      EXPECT_EQ(mode, 0600) << suffix;
    }
  }
  EXPECT_EQ(ModeOf(dir_ / "db"), 0755);
}

}  // namespace
