#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace borvik::testing {

// A stand-in ripgrep: a shell script that records its arguments and working folder for every run and answers
// with canned output. Installed for the runner while the object lives.
class FakeRipgrep {
 public:
  FakeRipgrep();
  ~FakeRipgrep();
  FakeRipgrep(const FakeRipgrep&) = delete;
  FakeRipgrep& operator=(const FakeRipgrep&) = delete;

  // What run number `run` (counted from 1; 0 = every run without its own answer) prints and exits with.
  void SetAnswer(const std::string& out, const std::string& err = "", int exit_code = 0, int run = 0);
  // Makes every run sleep this many seconds before answering.
  void SetDelaySeconds(int seconds);

  int RunCount() const;
  // The arguments (after the program) and the physical working folder of run `run` (0 = the last one).
  std::vector<std::string> Args(int run = 0) const;
  std::filesystem::path WorkingDirectory(int run = 0) const;
  const std::filesystem::path& script() const { return script_; }

 private:
  TempDir dir_;
  std::filesystem::path script_;
};

}  // namespace borvik::testing
