#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace borvik {

// How dangerous a tool call is, as the execution pipeline acts on it.
inline constexpr int32_t kRiskSafe = 0;       // runs at once
inline constexpr int32_t kRiskHigh = 1;       // runs only after the user approves it
inline constexpr int32_t kRiskForbidden = 2;  // never runs

// Grades a tool call before it runs. Stateless: both operations may be called from any number of threads at once;
// neither throws for ordinary input, and file-system errors count against the call (a path that cannot be
// resolved is never "inside").
//
// `roots` are the folders the session may change freely. An empty entry contains nothing. Roots and candidate
// paths are compared after symbolic links of their existing parts are resolved, so a link inside a root that
// points elsewhere is graded by its target.
class Sandbox {
 public:
  // Grades a shell command line. `working_folder` is the folder the command really runs in: relative paths and
  // bare words of the command resolve against it, and a destructive command run outside every root needs
  // approval. It never widens `roots`. Pass it absolute (a relative one resolves against the first root); when it
  // is empty the first root serves instead.
  static int32_t ClassifyShellCommand(const std::string& command, const std::vector<std::string>& roots,
                                      const std::string& working_folder = {});

  // Grades a file path that a tool is about to change. A relative `path` resolves against `working_folder`, else
  // against the first root, else against the process's current directory. 0 inside a root, 2 for a system folder,
  // 1 otherwise. `graded` (may be null) receives the real path the grade is about: `path` made absolute and
  // normal, with the links of its existing part resolved; empty when that cannot be resolved.
  static int32_t ClassifyFilePathRisk(const std::string& path, const std::vector<std::string>& roots,
                                      const std::string& working_folder = {},
                                      std::filesystem::path* graded = nullptr);

 private:
  friend struct SandboxTestPeer;

  enum class PathExpression { kAbsolute, kRelative };
  using Span = std::pair<size_t, size_t>;  // byte positions in the command, end exclusive

  static std::string normalize_root_path(const std::string& root);
  static void collect_path_matches(const std::string& command, PathExpression expression,
                                   std::vector<std::string>& paths, std::vector<Span>* recorded,
                                   const std::vector<Span>* excluded);
  static bool is_forbidden_system_path(const std::string& path);
};

}  // namespace borvik
