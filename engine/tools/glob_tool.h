#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/tool_registry.h"

namespace borvik {

// The Glob tool's handler: files under a folder whose path matches a glob pattern, listed by ripgrep (oldest
// modification first), at most 100 of them. RegisterGlobTool (tools/builtin_tools.h) registers it.
ToolRegistry::ToolResult RunGlobTool(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments);

namespace file_tool {

// The display form of a tool's result path: relative to the session's working folder (the process's current
// directory when `working_dir` is empty) when it lies inside it, "." for that folder itself, otherwise the
// absolute, lexically normal path as passed.
std::string RelativizeToCwdOrAbsolute(const std::filesystem::path& path, std::string_view working_dir = {});

}  // namespace file_tool
}  // namespace borvik
