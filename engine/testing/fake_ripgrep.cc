/*
 * Fakes ripgrep with a generated shell script whose whole state is files in one temporary folder.
 * The test side writes canned answers there, and each run of the script leaves its number,
 * arguments and working folder there for the getters to read back. The numbers come from a count
 * file that each run reads, increments and rewrites.
 */
#include "testing/fake_ripgrep.h"

#include <sys/stat.h>

#include <fstream>

#include "tools/ripgrep_runner.h"

namespace borvik::testing {
namespace {

// Single quotes in shell admit no escape, so a quote in the text closes the string, adds an
// escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string SingleQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

FakeRipgrep::FakeRipgrep() : script_(dir_ / "rg") {
  const std::string d = SingleQuoted(dir_.path().string());
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // can be run. Run 3 answers from code.3, out.3 and err.3 if code.3 exists, otherwise from the
  // files numbered 0.
  std::ofstream(script_) << "#!/bin/sh\n"
                         << "d=" << d << "\n"
                         << "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$d/count\"\n"
                         << "pwd -P > \"$d/cwd.$n\"\n"
                         << ": > \"$d/args.$n\"\n"
                         << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$d/args.$n\"; done\n"
                         << "[ -f \"$d/delay\" ] && sleep \"$(cat \"$d/delay\")\"\n"
                         << "k=$n; [ -f \"$d/code.$k\" ] || k=0\n"
                         << "[ -f \"$d/out.$k\" ] && cat \"$d/out.$k\"\n"
                         << "[ -f \"$d/err.$k\" ] && cat \"$d/err.$k\" >&2\n"
                         << "exit \"$(cat \"$d/code.$k\" 2>/dev/null || echo 0)\"\n";
  chmod(script_.c_str(), 0755);
  file_tool::SetRipgrepExecutableForTesting(script_.string());
}

FakeRipgrep::~FakeRipgrep() { file_tool::SetRipgrepExecutableForTesting(""); }

void FakeRipgrep::SetAnswer(const std::string& out, const std::string& err, int exit_code, int run) {
  const std::string suffix = "." + std::to_string(run);
  dir_.WriteFile("out" + suffix, out);
  dir_.WriteFile("err" + suffix, err);
  // Written last because the script selects an answer by its code file.
  dir_.WriteFile("code" + suffix, std::to_string(exit_code));
}

void FakeRipgrep::SetDelaySeconds(int seconds) { dir_.WriteFile("delay", std::to_string(seconds)); }

int FakeRipgrep::RunCount() const {
  const std::string text = TempDir::ReadFile(dir_ / "count");
  return text.empty() ? 0 : std::stoi(text);
}

std::vector<std::string> FakeRipgrep::Args(int run) const {
  if (run == 0) run = RunCount();
  const std::string text = TempDir::ReadFile(dir_ / ("args." + std::to_string(run)));
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    // A NUL ends every argument, so empty ones survive: "a\0\0" gives "a" and "".
    const std::size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::filesystem::path FakeRipgrep::WorkingDirectory(int run) const {
  if (run == 0) run = RunCount();
  std::string text = TempDir::ReadFile(dir_ / ("cwd." + std::to_string(run)));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace borvik::testing
