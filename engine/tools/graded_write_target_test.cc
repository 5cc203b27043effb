// Write and Edit change the file the risk gate graded, even when a folder on the way is swapped for a link
// between the grading and the write.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/file_tool_helpers.h"
#include "tools/file_tool_test_fixture.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::TempDir;

// The approval callback set up here notes each description it is asked about and answers with
// decision_, so a test can tell both what the risk gate asked and what followed from the answer.
// Because the answer is Denied unless a test changes it, a call that needs approval fails by
// default.
class GradedWriteTargetTest : public testing::FileToolTest {
 protected:
  GradedWriteTargetTest() {
    context_.tool_call_id = "call-1";
    context_.approval_callback = [this](const std::string& description, const std::string&) {
      std::lock_guard<std::mutex> lock(approvals_mutex_);
      approvals_.push_back(description);
      return decision_;
    };
  }

  // The error of a call through the whole pipeline (risk gate included); "" when it succeeded.
  std::string Execute(const std::string& tool, const Json& arguments) {
    try {
      registry_.ExecuteTool(context_, tool, arguments);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Every name below `folder`, with the bytes of each file, links not followed.
  static std::set<std::string> Contents(const fs::path& folder) {
    std::set<std::string> found;
    // The default options do not descend into linked folders, so a link to a folder appears as a
    // bare name.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string rel = fs::relative(entry.path(), folder).string();
      found.insert(entry.is_regular_file() ? rel + "=" + TempDir::ReadFile(entry.path()) : rel);
    }
    return found;
  }

  std::vector<std::string> approvals() {
    std::lock_guard<std::mutex> lock(approvals_mutex_);
    return approvals_;
  }

  TempDir outside_;
  ApprovalDecision decision_ = ApprovalDecision::Denied;
  std::mutex approvals_mutex_;
  std::vector<std::string> approvals_;
};

// Keeps exchanging two names of one folder, atomically, until stopped: one a real folder, the other a link.
class NameSwapper {
 public:
  NameSwapper(fs::path a, fs::path b) : a_(std::move(a)), b_(std::move(b)) {
    // The thread starts in the constructor body, after stop_ and swaps_ have their initial values,
    // because its loop uses both at once.
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        // RENAME_EXCHANGE trades the two names in one step, so neither is missing in between; an
        // exchange that fails is not counted.
        if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
      }
    });
  }
  // Joining here means the names stay still once the object is gone, and the thread never touches
  // members that are being destroyed.
  ~NameSwapper() {
    stop_ = true;
    thread_.join();
  }
  long swaps() const { return swaps_.load(); }

 private:
  fs::path a_;
  fs::path b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

TEST_F(GradedWriteTargetTest, AFolderFlippingToALinkNeverLetsAByteLandOutside) {
  const fs::path real = dir_ / "sub";
  fs::create_directory(real);
  dir_.WriteFile("sub/kept.txt", "inside original");
  outside_.WriteFile("kept.txt", "outside original");
  fs::create_directory_symlink(outside_.path(), dir_ / "alt");
  // The first exchange finds out whether the file system supports it, and the second puts the
  // folder back at sub and the link back at alt.
  ASSERT_EQ(renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, (dir_ / "alt").c_str(), RENAME_EXCHANGE), 0)
      << "the file system cannot exchange names";
  ASSERT_EQ(renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, (dir_ / "alt").c_str(), RENAME_EXCHANGE), 0);
  const std::set<std::string> outside_before = Contents(outside_.path());

  int written = 0;
  int refused_link = 0;
  {
    NameSwapper swapper(dir_ / "sub", dir_ / "alt");
    for (int i = 0; i < 200; ++i) {
      const std::string error =
          Execute("Write", {{"file_path", "sub/w" + std::to_string(i) + ".txt"}, {"content", "w"}});
      if (error.empty()) ++written;
      if (error.find("was replaced by a symbolic link") != std::string::npos) ++refused_link;
    }
    for (int i = 0; i < 200; ++i) {
      const std::string error = Execute(
          "Edit", {{"file_path", "sub/e" + std::to_string(i) + ".txt"}, {"old_string", ""}, {"new_string", "e"}});
      if (error.empty()) ++written;
      if (error.find("was replaced by a symbolic link") != std::string::npos) ++refused_link;
    }
    // More than 400 exchanges over 400 calls is more than one per call on average; with few swaps
    // the checks below could pass without having tested the race.
    EXPECT_GT(swapper.swaps(), 400);
  }

  EXPECT_EQ(Contents(outside_.path()), outside_before);
  EXPECT_GT(written, 0) << "the writes that found the real folder went through";
  // Approval may be asked for only when the gate saw the link, so each description must name a
  // target in the outside folder; the closing slash keeps a sibling with the same prefix from
  // matching.
  for (const std::string& description : approvals()) {
    EXPECT_NE(description.find(" target:" + outside_.path().string() + "/"), std::string::npos) << description;
  }
  // Whatever went through landed in the real folder, and no temporary file was left anywhere.
  const fs::path now_real = fs::is_symlink(dir_ / "sub") ? dir_ / "alt" : dir_ / "sub";
  // The number of exchanges may be odd, so the folder can end up under either name. The outside
  // folder needs no such search, since the comparison above would show a temporary file added
  // there.
  for (const std::string& name : Contents(now_real)) {
    EXPECT_EQ(name.find(".borvik.tmp."), std::string::npos) << name;
  }
  // How often a swap hits the gap depends on timing, so refused_link is recorded, not asserted.
  RecordProperty("written", written);
  RecordProperty("refused_link", refused_link);
}

TEST_F(GradedWriteTargetTest, AComponentThatIsALinkAtWriteTimeIsRefused) {
  fs::create_directory_symlink(outside_.path(), dir_ / "sub");
  const fs::path file_link = dir_ / "file.txt";
  fs::create_symlink(outside_ / "file.txt", file_link);
  outside_.WriteFile("file.txt", "outside original");
  // component is the first link met on the way to graded, and the message must name it: for
  // sub/deeper/new.txt that is sub, although deeper does not exist.
  const struct {
    fs::path graded;
    fs::path component;
  } cases[] = {
      {dir_ / "sub" / "new.txt", dir_ / "sub"},
      {dir_ / "sub" / "deeper" / "new.txt", dir_ / "sub"},
      {file_link, file_link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graded.string());
    // Setting the target by hand skips the gate and gives the writer a path that holds a link, the
    // same state as a swap made just after grading.
    context_.graded_write_target = c.graded;
    try {
      file_tool::WriteFileAtomicUtf8(c.graded, "x", context_, TextEncoding::Utf8, false, TextLineEnding::Lf);
      ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Refusing to write " + c.graded.string() + ": " + c.component.string() +
                                           " was replaced by a symbolic link after the path was checked");
    }
  }
  EXPECT_EQ(Contents(outside_.path()), (std::set<std::string>{"file.txt=outside original"}));
}

TEST_F(GradedWriteTargetTest, LinksThatWereGradedLeadToTheirRealTarget) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "inner");
  outside_.WriteFile("out.txt", "old");
  fs::create_symlink(outside_ / "out.txt", dir_ / "out-link.txt");
  decision_ = ApprovalDecision::Approved;

  EXPECT_EQ(Execute("Write", {{"file_path", "inner/new.txt"}, {"content", "through a folder link"}}), "");
  EXPECT_EQ(TempDir::ReadFile(dir_ / "real" / "new.txt"), "through a folder link");
  EXPECT_TRUE(approvals().empty()) << "a link that stays inside needs no approval";

  ReadWhole(dir_ / "out-link.txt");
  EXPECT_EQ(Execute("Edit", {{"file_path", "out-link.txt"}, {"old_string", "old"}, {"new_string", "new"}}), "");
  EXPECT_EQ(TempDir::ReadFile(outside_ / "out.txt"), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "out-link.txt"));
  // Exactly one request is expected, showing the path as given and the target the link leads to.
  EXPECT_EQ(approvals(), std::vector<std::string>{"tool:Edit path:out-link.txt target:" +
                                                  (outside_ / "out.txt").string()});
}

}  // namespace
}  // namespace borvik
