/*
 * Drives the shell tool with real child processes in a temporary folder, then checks its pieces
 * alone: timeout reading, quoting, the start spec and the registered schema. The fixture builds a
 * fresh registry and call context for each test. Run and RunError reduce a call to its text or its
 * error message, so the case tables compare plain strings. Tests that alter the context do so
 * after their ordinary cases, because later calls in the same test see the change.
 */
#include "tools/bash_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class BashToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = std::make_shared<ToolRegistry>(nullptr, work_.path(), nullptr, "");
    RegisterShellTools(*registry_);
    context_.working_dir = work_.path().string();
    context_.tool_registry = registry_;
  }

  // Runs the registered handler directly: these tests are about its results, not the risk gate.
  std::string Run(const json& arguments) {
    // The handler is called without ExecuteTool, and whatever it throws passes straight through to
    // RunError.
    const auto found = registry_->GetToolDefinition("Bash");
    const ToolRegistry::ToolResult result = (*found.handler)(context_, arguments);
    // An empty result fails here and then makes at(0) throw std::out_of_range, which is a
    // logic_error, so RunError does not mistake it for the tool's own message.
    EXPECT_EQ(result.content.size(), 1u);
    return std::get<TextBlock>(result.content.at(0)).text;
  }
  std::string RunError(const json& arguments) {
    try {
      Run(arguments);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    // A call that succeeds yields this marker, so the comparison in the test fails with a readable
    // text.
    return "(no error)";
  }

  // Declared first and so destroyed last: the folder outlives the registry and context that point
  // into it.
  testing::TempDir work_;
  std::shared_ptr<ToolRegistry> registry_;
  ToolRegistry::ToolContext context_;
};

TEST_F(BashToolTest, ReturnsTheMergedOutputOfASuccessfulCommand) {
  struct Case {
    std::string command;
    std::string text;
  };
  // With "false\ntrue" the last command decides the status, so the earlier failure is not an
  // ending of its own. Byte 0xFF cannot occur in UTF-8 and comes back as U+FFFD (EF BF BD). That
  // literal is split because a hex escape would otherwise swallow the "b" of "byte".
  const Case cases[] = {
      {"echo hello", "hello\n"},
      {"", ""},
      {"printf '%s\\n' \"it's\" 'a \"quoted\" word'", "it's\na \"quoted\" word\n"},
      {"echo out; echo err >&2", "out\nerr\n"},
      {"false\ntrue", ""},
      {"x=1\necho $((x + 1))", "2\n"},
      {"printf 'bad\\377byte'",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"cat", ""},  // standard input is empty
  };
  for (const Case& c : cases) EXPECT_EQ(Run({{"command", c.command}}), c.text) << c.command;
}

TEST_F(BashToolTest, RunsInTheWorkingFolder) {
  // "pwd -P" prints the path with symbolic links resolved, so the expected path must be made
  // canonical too.
  EXPECT_EQ(Run({{"command", "pwd -P"}}), fs::canonical(work_.path()).string() + "\n");
}

TEST_F(BashToolTest, ThrowsForEveryOtherEnding) {
  struct Case {
    std::string command;
    std::string message;
  };
  // Output gathered before the failure follows the status. Here $$ is the shell itself, and death
  // by signal 9 is reported as 128 + 9 = 137.
  const Case cases[] = {
      {"echo out; echo err >&2; exit 2", "Command exited 2: out\nerr\n"},
      {"echo one\necho two\nexit 4", "Command exited 4: one\ntwo\n"},
      {"kill -KILL $$", "Command exited 137: "},
      {"exit 1", "Command exited 1: "},
  };
  for (const Case& c : cases) EXPECT_EQ(RunError({{"command", c.command}}), c.message) << c.command;

  // The folder change fails in the child before the command starts, so the message carries the
  // system's reason and no exit status.
  context_.working_dir = (work_ / "missing").string();
  EXPECT_EQ(RunError({{"command", "pwd"}}),
            "Failed to execute: pwd\nchild failed to change directory: No such file or directory");
}

TEST_F(BashToolTest, TimeoutAndCancellation) {
  const auto start = std::chrono::steady_clock::now();
  // The 3 s bound lies far below the 10 s sleep, which proves that the child was not waited for.
  EXPECT_EQ(RunError({{"command", "sleep 10"}, {"timeout", 200}}), "Command timed out after 200 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // Cancelled from the outset, with no timeout argument, so cancellation is what ends the sleep.
  context_.is_cancelled = [] { return true; };
  EXPECT_EQ(RunError({{"command", "sleep 10"}}), "Command cancelled: sleep 10");
}

TEST_F(BashToolTest, ReadsTheTimeoutArgument) {
  struct Case {
    json arguments;
    int32_t timeout;
  };
  // Fractions are cut off (1500.9 gives 1500), text may have blanks around the number, and values
  // above 600000 are capped.
  const Case cases[] = {
      {json::object(), 0},   {{{"timeout", 700000}}, 600000}, {{{"timeout", -5}}, 0},
      {{{"timeout", 0}}, 0}, {{{"timeout", 1500.9}}, 1500},   {{{"timeout", " 42 "}}, 42},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBashTimeout(c.arguments), c.timeout) << c.arguments.dump();
  EXPECT_THROW(ReadBashTimeout({{"timeout", "soon"}}), std::runtime_error);
}

TEST_F(BashToolTest, BackgroundJobsDoNotHoldTheResult) {
  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the output stream and would keep it open for 30 s; the result
  // must come when the shell itself exits.
  EXPECT_EQ(Run({{"command", "sleep 30 & echo started"}}), "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(BashToolTest, ExtraPathDirectoriesComeFirst) {
  const fs::path bin = work_ / "runtime" / "bin";
  fs::create_directories(bin);
  // The temporary stream closes at the end of the statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(bin / "borvik-hello") << "#!/bin/sh\necho hello from runtime\n";
  // A file made through ofstream has no execute permission, and the shell could not start it by
  // name.
  chmod((bin / "borvik-hello").c_str(), 0755);
  registry_->SetExtraPathDirs({bin.string()});
  EXPECT_EQ(Run({{"command", "borvik-hello"}}), "hello from runtime\n");
  EXPECT_TRUE(Run({{"command", "echo \"$PATH\""}}).starts_with(bin.string() + ":"));

  // Without a registry in the context there are no extra directories, so the shell does not find
  // the program and exits 127.
  context_.tool_registry.reset();
  EXPECT_NE(RunError({{"command", "borvik-hello"}}).find("Command exited 127: "), std::string::npos);
}

TEST(BashProviderTest, BuildsTheWrapperScript) {
  const BashProvider provider("/bin/sh");
  EXPECT_EQ(provider.Name(), "Bash");
  const ShellStartSpec spec = provider.BuildStartSpec("echo 'hi'", "/w", 1234, nullptr);
  // The command is quoted once for eval: echo 'hi' becomes 'echo '\''hi'\'''. Its status is saved
  // at once and passed to exit as the script's own.
  EXPECT_EQ(spec.argv,
            (std::vector<std::string>{"/bin/sh", "-c",
                                      "eval 'echo '\\''hi'\\'''\n__borvik_exec_exit=$?\nexit $__borvik_exec_exit\n"}));
  EXPECT_EQ(spec.working_directory, "/w");
  EXPECT_EQ(spec.timeout, 1234);
  EXPECT_TRUE(spec.path_prefix.empty());
  EXPECT_EQ(spec.group_after_exit, KillGroup);
  EXPECT_TRUE(spec.merge_stderr);
}

TEST(BashProviderTest, QuotesForTheShell) {
  // Empty text still has to give one empty word, since nothing at all would leave no argument.
  EXPECT_EQ(QuoteBashSingle(""), "''");
  EXPECT_EQ(QuoteBashSingle("a b"), "'a b'");
  EXPECT_EQ(QuoteBashSingle("it's"), "'it'\\''s'");
  EXPECT_EQ(QuoteBashSingle("$HOME\n\\x"), "'$HOME\n\\x'");
}

TEST(BashToolRegistrationTest, RegistersWithItsSchema) {
  ToolRegistry registry(nullptr, "/tmp", nullptr, "");
  RegisterShellTools(registry);
  // The lookup uses lower case while the schema keeps the name "Bash", so the case of the name
  // must not matter.
  const auto found = registry.GetToolDefinition("bash");
  ASSERT_TRUE(found.schema.has_value());
  EXPECT_EQ(found.schema->name, "Bash");
  EXPECT_EQ(found.schema->result_size_limit, 50000);
  EXPECT_EQ(found.schema->parameters["required"], json::array({"command"}));
  const std::string& description = found.schema->description;
  EXPECT_TRUE(description.starts_with("Executes a given shell command and returns its output.\n\n"));
  EXPECT_NE(description.find("\n\nIMPORTANT: The user's default shell is sh. Generate commands using "
                             "POSIX-compatible syntax.\n\nUsage notes:\n"),
            std::string::npos);
  EXPECT_NE(description.find("\n- You may specify an optional timeout in milliseconds, up to 600000.\n"),
            std::string::npos);
  EXPECT_NE(description.back(), '\n');
}

}  // namespace
}  // namespace borvik
