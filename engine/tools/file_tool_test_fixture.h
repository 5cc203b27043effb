#pragma once

// Test support shared by the Read, Write and Edit tests: a registry holding the three tools, a temporary
// working folder and one tool context with its own read state.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/file_read_state.h"
#include "tools/tool_registry.h"

namespace borvik::testing {

// The tools' answers to a write of a file that was not read, or that changed since it was read.
constexpr const char* kNotRead = "File has not been read yet. Read it first before writing to it.";
constexpr const char* kModified =
    "File has been modified since read, either by the user or by a linter. Read it again before attempting to "
    "write it.";

class FileToolTest : public ::testing::Test {
 protected:
  FileToolTest() : registry_(log_.logger(), dir_.path(), nullptr, "test") {
    RegisterReadTool(registry_);
    RegisterWriteTool(registry_);
    RegisterEditTool(registry_);
    context_.working_dir = dir_.path().string();
    context_.file_read_state = std::make_shared<FileReadState>();
  }

  ToolRegistry::ToolResult Run(const std::string& tool, const nlohmann::json& arguments) {
    return (*registry_.GetToolDefinition(tool).handler)(context_, arguments);
  }

  std::string RunText(const std::string& tool, const nlohmann::json& arguments) {
    const ToolRegistry::ToolResult result = Run(tool, arguments);
    EXPECT_EQ(result.content.size(), 1u);
    return std::get<TextBlock>(result.content.at(0)).text;
  }

  // The message of the failure the call must end in; "" when it succeeded.
  std::string RunError(const std::string& tool, const nlohmann::json& arguments) {
    try {
      Run(tool, arguments);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string ReadWhole(const std::filesystem::path& path) { return RunText("Read", {{"file_path", path.string()}}); }

  std::filesystem::path Write(const std::string& rel, const std::string& bytes) { return dir_.WriteFile(rel, bytes); }
  static std::string Bytes(const std::filesystem::path& path) { return TempDir::ReadFile(path); }

  // Moves the file's modification time by `delta` without touching its bytes.
  static void ShiftMtime(const std::filesystem::path& path, std::chrono::seconds delta) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + delta);
  }

  static mode_t Mode(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  // Names in the folder that look like leftovers of an atomic write.
  std::vector<std::string> TempLeftovers(const std::filesystem::path& folder) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".borvik.tmp.") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  LogCapture log_;
  TempDir dir_;
  ToolRegistry registry_;
  ToolRegistry::ToolContext context_;
};

}  // namespace borvik::testing
