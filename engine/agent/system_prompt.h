#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "agent/runtime_binaries.h"

namespace borvik {

// The two texts every run sends the model, built fresh for each run from the engine base directory, the run's
// working directory and the registered runtimes. Nothing is cached: edits to the identity and memory files
// show in the next run.

// The whole content of `file_name` in `base_dir`; empty when it is missing or unreadable. Never throws.
std::string ReadPromptSection(const std::filesystem::path& base_dir, const std::string& file_name);

// The runtimes section of the system prompt; empty when no runtime is registered.
std::string BuildBinarySection(const PythonBinaryInfo& python, const NodeBinaryInfo& node);

// The system prompt. An empty `role_override` gives the default persona; any other text replaces it.
std::string BuildSystemPromptText(const std::filesystem::path& base_dir, const std::filesystem::path& working_dir,
                                  const std::string& role_override, const PythonBinaryInfo& python,
                                  const NodeBinaryInfo& node);

// What the user message of a turn says: the user's words in <user_query>, preceded by the files they
// referenced, on a session's first message the user information and identity files, the current time
// (`current_time`, one line) and the standing reminders. `user_text` is inserted unchanged.
struct UserPromptOptions {
  bool include_user_info = false;
  bool is_automation = false;
  std::vector<std::string> references;
  bool role_override_active = false;
};
std::string BuildUserPromptText(const std::filesystem::path& base_dir, const std::filesystem::path& working_dir,
                                const std::string& user_text, const UserPromptOptions& options,
                                const std::string& current_time);

}  // namespace borvik
