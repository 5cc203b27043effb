#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tool_registry.h"

namespace borvik {

// The Grep tool's work: ripgrep's output lines for a content search, newest file first when only file names are
// wanted, cut to the page given by "offset" and "head_limit" (250 lines by default). RegisterGrepTool
// (tools/builtin_tools.h) registers it.
std::string RunGrep(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments);

// The "glob" argument as ripgrep globs: split at white space, and each piece at commas unless it holds both
// braces (a brace list such as *.{ts,tsx} stays whole).
std::vector<std::string> SplitGlobPatterns(const std::string& text);

// Reorders paths (relative to `base`, or absolute) newest modification first; paths whose time cannot be read
// count as oldest; equal times keep ascending byte order of the path.
void SortFilesByMtime(std::vector<std::string>& paths, const std::filesystem::path& base);

}  // namespace borvik
