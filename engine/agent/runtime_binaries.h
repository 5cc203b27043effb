#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace borvik {

// The longest runtime version taken. Versions are a few dozen bytes at most (a full interpreter build string is
// under 100); each one goes into every system prompt, so a longer text is refused rather than carried.
inline constexpr std::size_t kMaxRuntimeVersionBytes = 128;

// A Python runtime the application registered: one it installed and manages, or one found on the system.
struct PythonBinaryEntry {
  std::string version;
  bool managed = false;
  std::string path;      // the interpreter executable
  std::string venv_dir;  // may be empty
};

// A Node.js runtime, as above.
struct NodeBinaryEntry {
  std::string version;
  bool managed = false;
  std::string path;           // the node executable
  std::string workspace_dir;  // the runtime's package workspace; may be empty
};

// At most one entry per value of `managed`, in the order each kind was first registered.
struct PythonBinaryInfo {
  std::vector<PythonBinaryEntry> entries;
};

struct NodeBinaryInfo {
  std::vector<NodeBinaryEntry> entries;
};

}  // namespace borvik
