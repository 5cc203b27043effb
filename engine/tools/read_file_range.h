#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_encoding.h"
#include "tools/file_read_state.h"
#include "tools/tool_registry.h"

namespace borvik::file_tool {

// Output budget of one Read call, and of one line in range.
inline constexpr std::size_t kReadOutputBudgetBytes = 100000;

struct ReadFileRangeOptions {
  int32_t offset = 1;            // first line shown, 1-based
  std::optional<int32_t> limit;  // lines shown; absent: up to the end
  bool capture_content = false;  // also collect the whole normalized text
};

struct ReadFileRangeResult {
  // The numbered lines of the range ("%6d\t<line>"), joined by LF, no final LF. Bytes that are not valid
  // UTF-8 show as U+FFFD.
  std::string text;
  // The whole text without CRs and byte-order mark, when captured and small enough to keep.
  std::optional<std::string> content;
  int32_t total_lines = 0;
  bool has_content = false;  // at least one character other than CR
  TextEncoding encoding = TextEncoding::Utf8;
  bool has_bom = false;
  TextLineEnding line_ending = TextLineEnding::Lf;
};

// Streams the whole file once: formats the lines in range, counts all lines and optionally captures the
// text. Throws the budget message when the range's output or one of its lines exceeds the budget.
ReadFileRangeResult ReadFileTextInRange(const std::filesystem::path& path, std::string_view display,
                                        const ToolRegistry::ToolContext& context, const ReadFileRangeOptions& options);

}  // namespace borvik::file_tool
