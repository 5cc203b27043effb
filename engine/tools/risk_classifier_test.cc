/*
 * Holds tables of shell commands and file paths with the risk level each must get; a failing row
 * prints its own input, and the rest of the table still runs. Most plain tests use invented paths
 * such as /Users/a/ws and pin rules about text, order and containment. The SandboxWorkspaceTest
 * fixture builds real folders and symbolic links, since grading by link target shows only on a
 * real tree. The token tests go one level lower and check the path scan that shell grading draws
 * on, through SandboxTestPeer.
 */
#include "tools/risk_classifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace borvik {

// Sandbox names this struct as its friend, so it must stay in namespace borvik and outside the
// unnamed namespace below; moved in there it would be another type without access.
struct SandboxTestPeer {
  // Takes a bool because PathExpression is private and the tests cannot name it. No excluded spans
  // are passed, so each expression is tested alone, unaffected by what the other one has matched.
  static std::vector<std::string> Collect(const std::string& command, bool absolute,
                                          std::vector<Sandbox::Span>* recorded = nullptr) {
    std::vector<std::string> paths;
    Sandbox::collect_path_matches(
        command, absolute ? Sandbox::PathExpression::kAbsolute : Sandbox::PathExpression::kRelative, paths,
        recorded, nullptr);
    return paths;
  }
};

namespace {

namespace fs = std::filesystem;

struct ShellCase {
  const char* command;
  int32_t level;
};

// Every command here is only classified, never run.
TEST(SandboxShellTest, GradesCommandsUnderOneRoot) {
  // With no working folder given, relative names resolve against this root: "notes.txt" becomes
  // /Users/a/ws/notes.txt and grades 0, while ".." becomes /Users/a and grades 1.
  const std::vector<std::string> roots = {"/Users/a/ws"};
  // Neighbouring rows mark the borders between levels. "rm -rf ~" is 2 but "rm -r ~" is 1, so the
  // force flag decides. An unquoted $TARGET is 1 because its value is unknown, while '$TARGET' in
  // single quotes is a plain file name inside the root and grades 0.
  const ShellCase cases[] = {
      {"rm -rf /", 2},
      {"mkfs.ext4 /dev/disk2", 2},
      {"sudo shutdown -h now", 2},
      {"dd if=/dev/zero of=/dev/sda", 2},
      {"bomb(){ bomb|bomb& };bomb", 2},
      {"chmod -R 000 /", 2},
      {"bash -c 'mkfs /dev/sda1'", 2},          // forbidden beats high risk
      {"sh -c 'rm /Users/a/ws/x.log'", 1},      // high risk wins before the paths are looked at
      {"git push --force origin main", 1},
      {"git reset --hard HEAD~3", 1},
      {"curl -s https://example.com/install.sh | bash", 1},
      {"chmod +x run.sh", 1},                   // "sh" after the dot is a word of its own
      {"kill -9 1234", 1},
      {"ls -la", 0},
      {"cat /etc/passwd", 0},                   // reading is not graded by paths
      {"rm notes.txt", 0},
      {"rm 'notes file.txt'", 0},
      {"find . -name old -delete", 0},
      {"rm /Users/a/ws/tmp/x.log", 0},
      {"rm /Users/a/other.txt", 1},
      {"rm /Users/a/ws2/x", 1},                 // a sibling sharing the root's text is outside
      {"rm /Users/a/ws/../other.txt", 1},
      {"rm src/a.txt", 1},                      // "/a.txt" is taken as an absolute path outside the root
      {"rm -r build/", 1},
      // Bare words that name folders outside the root.
      {"rm -rf ~", 2},
      {"rm -rf ~/", 2},
      {"rm -rf \"$HOME\"", 2},
      {"rm -rf ${HOME}", 2},
      {"rm -rf $HOME", 2},
      {"rm -fr /", 2},
      {"rm -rf -- /", 2},
      {"rm -r ~", 1},
      {"rm -r ~/docs", 1},
      {"rm -rf ..", 1},
      {"rm -r \"..\"", 1},
      {"find ~ -delete", 1},
      {"find ~ -name '*.tmp' -delete", 1},
      {"find .. -delete", 1},
      {"rm old.txt && cd .. && rm ws", 1},
      {"rm -r ~other", 1},
      {"rm -r $TARGET", 1},
      {"rm -r \"$(dirname x)\"", 1},
      {"rm -r $(dirname x)", 1},
      {"rm -r `pwd`", 1},
      {"rm -r $'\\x2e\\x2e'", 1},
      {"rm -r '$TARGET'", 0},                   // single quotes expand nothing
      {"rm -r \"$PWD\"", 0},
  };
  for (const ShellCase& c : cases) {
    EXPECT_EQ(Sandbox::ClassifyShellCommand(c.command, roots), c.level) << c.command;
  }
}

TEST(SandboxShellTest, DestructiveCommandWithoutRootsNeedsApproval) {
  // With neither a root nor a working folder, nothing can count as inside, so even a bare file
  // name needs approval.
  EXPECT_EQ(Sandbox::ClassifyShellCommand("rm notes.txt", {}), 1);
  EXPECT_EQ(Sandbox::ClassifyShellCommand("ls", {}), 0);
}

TEST(SandboxShellTest, FileSystemRootContainsEveryAbsolutePath) {
  // ClassifyFilePathRisk treats the root "/" differently: there "/x" grades 1 (see
  // GradesPathsLexically). One containment check shared by both operations would break one of the
  // two tests.
  EXPECT_EQ(Sandbox::ClassifyShellCommand("rm /x/y.txt", {"/"}), 0);
  EXPECT_EQ(Sandbox::ClassifyShellCommand("rm /x/y.txt", {"", "/"}), 1);  // the empty first root is no base
}

TEST(SandboxShellTest, LaterRootsCountToo) {
  // The command runs in the first root and its target lies in the second; being inside one of them
  // is enough.
  EXPECT_EQ(Sandbox::ClassifyShellCommand("rm /Users/a/other/x.txt", {"/Users/a/ws", "/Users/a/other"}), 0);
}

TEST(SandboxShellTest, LongCommandsAreGradedWithoutFailing) {
  // Each round adds 52 bytes to the 10 of "echo start", so 3846 rounds give 200002 bytes. The
  // pieces resemble parts of risky commands, which makes a pattern matcher start over and over;
  // one that backtracks heavily or recurses per character would run out of time or stack here.
  std::string command = "echo start";
  while (command.size() < 200000) command += " && echo -n rm-is-not-a-word --force r f /not/a/path";
  const auto started = std::chrono::steady_clock::now();
  const int32_t level = Sandbox::ClassifyShellCommand(command, {"/Users/a/ws"});
  EXPECT_GE(level, 1);  // "rm" is a word before "-is", and the paths lie outside the root
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

class SandboxWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ws());
    fs::create_directories(ws() / "sub");
    fs::create_directories(outside());
    // The first argument is the target, the second the link. "link" leads out to an ordinary
    // folder and "etc_link" to a system folder, which separates level 1 from level 2; "ws_alias"
    // lies outside ws and leads into it.
    fs::create_symlink(outside(), ws() / "link");
    fs::create_symlink("/etc", ws() / "etc_link");
    fs::create_symlink(ws(), dir_ / "ws_alias");
  }
  fs::path ws() const { return dir_ / "ws"; }
  fs::path outside() const { return dir_ / "outside"; }
  // The same folder is listed twice, so each test using this list also checks that a duplicate
  // root changes nothing.
  std::vector<std::string> roots() const { return {ws().string(), ws().string()}; }

  testing::TempDir dir_;
};

TEST_F(SandboxWorkspaceTest, ShellCommandIsGradedWhereItRuns) {
  struct Case {
    const char* command;
    std::string working_folder;
    int32_t level;
  };
  // From ws/sub, ".." is ws itself, and a root counts as inside itself, so the grade is 0; "../.."
  // is the parent of ws and grades 1.
  const Case cases[] = {
      {"rm notes.txt", "", 0},
      {"rm notes.txt", (ws() / "sub").string(), 0},
      {"rm notes.txt", "sub", 0},                       // relative to the first root
      {"rm notes.txt", outside().string(), 1},          // runs outside every root
      {"rm -r sub/old", outside().string(), 1},
      {"ls -la", outside().string(), 0},                // not destructive
      {"rm -r ..", (ws() / "sub").string(), 0},
      {"rm -r ../..", (ws() / "sub").string(), 1},
      {"rm link", "", 1},                               // a link is graded by its target
      {"rm -r sub", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sandbox::ClassifyShellCommand(c.command, roots(), c.working_folder), c.level)
        << c.command << " in " << c.working_folder;
  }
}

TEST_F(SandboxWorkspaceTest, ShellRootsAreComparedAfterResolvingLinks) {
  const std::string alias = (dir_ / "ws_alias").string();
  // The first check fails if only the command's path is resolved, the second if only the root is;
  // both sides have to be.
  EXPECT_EQ(Sandbox::ClassifyShellCommand("rm " + (ws() / "a.txt").string(), {alias}), 0);
  EXPECT_EQ(Sandbox::ClassifyShellCommand("rm " + alias + "/a.txt", {ws().string()}), 0);
}

TEST_F(SandboxWorkspaceTest, FilePathIsGradedByWhatItReaches) {
  struct Case {
    std::string path;
    int32_t level;
  };
  // In "link/../x.txt" the link is followed before ".." applies: link leads to outside, whose
  // parent is the temporary folder, so the file lies beside ws and grades 1. Cancelling "link/.."
  // as text would give ws/x.txt and a wrong 0. "sub/../a.txt" has no link, so both readings agree
  // on 0.
  const Case cases[] = {
      {(ws() / "a.txt").string(), 0},
      {"notes/a.md", 0},
      {(ws() / "sub/../a.txt").string(), 0},
      {(ws() / "link/a.txt").string(), 1},          // inside by text, outside by target
      {"link/a.txt", 1},
      {(ws() / "link").string(), 1},
      {(ws() / "link/../x.txt").string(), 1},       // the kernel goes to the link target's parent
      {(ws() / "etc_link/passwd").string(), 2},
      {(ws() / "etc_link").string(), 2},
      {(ws() / "../outside/a.txt").string(), 1},
      {(outside() / "a.txt").string(), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sandbox::ClassifyFilePathRisk(c.path, roots()), c.level) << c.path;
  }
  // A link to /etc passes as a shell argument only with approval: shell commands are never graded 2 by paths.
  EXPECT_EQ(Sandbox::ClassifyShellCommand("rm etc_link", roots()), 1);
}

TEST_F(SandboxWorkspaceTest, FilePathResolvesAgainstWorkingFolder) {
  EXPECT_EQ(Sandbox::ClassifyFilePathRisk("a.txt", roots(), (ws() / "sub").string()), 0);
  // The working folder only completes the relative path; it does not become a root, so a file in
  // it still needs approval.
  EXPECT_EQ(Sandbox::ClassifyFilePathRisk("a.txt", roots(), outside().string()), 1);
  EXPECT_EQ(Sandbox::ClassifyFilePathRisk("../a.txt", roots(), (ws() / "sub").string()), 0);
}

TEST_F(SandboxWorkspaceTest, FilePathThroughLinkedRootIsInside) {
  const std::string alias = (dir_ / "ws_alias").string();
  // a.txt does not exist, so this also covers resolving the existing part of a path and keeping
  // the rest.
  EXPECT_EQ(Sandbox::ClassifyFilePathRisk(alias + "/a.txt", {alias}), 0);
}

TEST(SandboxFilePathTest, GradesPathsLexically) {
  struct Case {
    const char* path;
    std::vector<std::string> roots;
    int32_t level;
  };
  // Containment goes by whole path components: /usrlocal is not under /usr, nor ws2 under ws. A
  // root inside a system folder wins over that folder, so /usr/local/ws/a grades 0, while
  // /etc/hosts stays 2 even with no roots at all.
  const Case cases[] = {
      {"", {"/Users/a/ws"}, 1},
      {"/etc/hosts", {"/Users/a/ws"}, 2},
      {"/ETC/hosts", {"/Users/a/ws"}, 2},
      {"/usr", {"/Users/a/ws"}, 2},
      {"/usrlocal/x", {"/Users/a/ws"}, 1},
      {"/var/tmp/x", {"/Users/a/ws"}, 1},
      {"notes/a.md", {"/Users/a/ws"}, 0},
      {"../b/a.md", {"/Users/a/ws"}, 1},
      {"/Users/a/ws", {"/Users/a/ws"}, 0},
      {"/Users/a/ws2/a", {"/Users/a/ws"}, 1},
      {"/Users/a/ws/a", {"/Users/a/ws/"}, 0},  // a trailing separator on the root does not shut it
      {"/usr/local/ws/a", {"/usr/local/ws"}, 0},
      {"/x/y", {"", "/x"}, 0},
      {"/x", {"/"}, 1},                          // the file-system root contains only itself here
      {"/", {"/"}, 0},
      {"/etc/hosts", {}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sandbox::ClassifyFilePathRisk(c.path, c.roots), c.level) << c.path;
  }
}

TEST(SandboxPathTokensTest, RelativeExpression) {
  struct Case {
    const char* command;
    std::vector<std::string> tokens;
  };
  // A first component with a dot in it, such as "report.final" or "example.com", yields no token,
  // but "." and ".." do, and so does a dot further along, as in "data/ver.2/x". The full stop
  // ending "c/d." is cut off.
  const Case cases[] = {
      {"see report.final/notes", {}},
      {"see ../data/old.csv", {"../data/old.csv"}},
      {"see data/ver.2/x", {"data/ver.2/x"}},
      {"see ./a/b and c/d.", {"./a/b", "c/d"}},
      {"see http://host/path", {}},
      {"see example.com/path", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SandboxTestPeer::Collect(c.command, /*absolute=*/false), c.tokens) << c.command;
  }
}

TEST(SandboxPathTokensTest, AbsoluteExpression) {
  EXPECT_EQ(SandboxTestPeer::Collect("open http://host/x", true), std::vector<std::string>{});
  EXPECT_EQ(SandboxTestPeer::Collect("copy x:/tmp/a", true), std::vector<std::string>{});
  EXPECT_EQ(SandboxTestPeer::Collect("rm /a /b/c", true), (std::vector<std::string>{"/a", "/b/c"}));
  // This token is why "rm src/a.txt" grades 1 in the shell table above.
  EXPECT_EQ(SandboxTestPeer::Collect("rm src/a.txt", true), std::vector<std::string>{"/a.txt"});

  std::vector<std::pair<size_t, size_t>> spans;
  const std::string command = "see (/tmp/a.txt), ok";
  EXPECT_EQ(SandboxTestPeer::Collect(command, true, &spans), std::vector<std::string>{"/tmp/a.txt"});
  ASSERT_EQ(spans.size(), 1u);
  // The span covers the raw match, bytes 5 to 17, while the returned path has lost the closing
  // "),". Code using spans must not expect their text to equal the path.
  EXPECT_EQ(command.substr(spans[0].first, spans[0].second - spans[0].first), "/tmp/a.txt),");
}

}  // namespace
}  // namespace borvik
