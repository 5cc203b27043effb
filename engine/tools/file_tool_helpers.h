#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_encoding.h"
#include "tools/file_read_state.h"
#include "tools/tool_registry.h"

// What the workspace file tools share: path resolution, size guard, image detection, loading text as
// normalized UTF-8, atomic write-back in the file's own encoding and the read-before-write guard.
// Failures are std::runtime_error whose message the model sees.
namespace borvik::file_tool {

// Largest file the file tools process; a file of exactly this size passes.
inline constexpr std::uintmax_t kMaxFileOperationBytes = 1073741824;
// Size of each read chunk and largest piece of each write; cancellation is polled between pieces.
inline constexpr std::size_t kFileChunkBytes = 131072;
// Largest text kept in one read record, and budget for all texts kept in one FileReadState.
inline constexpr std::size_t kMaxRecordedContentBytes = 26214400;

// The absolute, lexically normal form of a tool's path argument. A relative path is taken against
// `working_dir` (the session's working folder), or against the process's current directory when that is
// empty. No `~` expansion and no link resolution: the risk gate and the tool resolve through this one
// function so they grade and touch the same file.
std::filesystem::path ResolveToolPath(std::string_view path, std::string_view working_dir = {});

// The file's size when it is at most kMaxFileOperationBytes; nothing when the size cannot be read.
// Larger files throw "File is too large to <operation>: <display>".
std::optional<std::uintmax_t> ValidateFileOperationSize(const std::filesystem::path& path, std::string_view display,
                                                        std::string_view operation);

// The MIME type of an image whose extension and content agree; nothing otherwise.
std::optional<std::string> DetectImageMimeType(const std::filesystem::path& path);

// The file's text as UTF-8 without byte-order mark and without any CR, with how it is stored. Each out
// pointer may be null. Only regular files are loaded.
std::string LoadFileTextNormalized(const std::filesystem::path& path, std::string_view display,
                                   const ToolRegistry::ToolContext& context, TextEncoding* encoding, bool* has_bom,
                                   TextLineEnding* line_ending, std::string_view operation);

// The real file that a Write or Edit of `path` changes: the target the risk gate graded for this call when it
// graded one (`graded_write_target`), else `path` with the links of its existing part resolved now. Writing
// through a link therefore changes the link's target and keeps the link.
std::filesystem::path WriteTarget(const ToolRegistry::ToolContext& context, const std::filesystem::path& path);

// Replaces the file `WriteTarget(context, path)` with `text` stored in the given encoding and line-ending style,
// through an exclusive temporary file beside it and a rename. The folders on the way are opened one at a time
// from the file-system root without following links, and missing ones are made there, so the bytes land in the
// folder that was graded: a folder or the file itself that turned into a symbolic link is refused. The
// replaced file's permission bits are kept. The read-before-write guard runs again just before the rename. On
// failure the target keeps its bytes and no temporary file remains.
void WriteFileAtomicUtf8(const std::filesystem::path& path, std::string_view text,
                         const ToolRegistry::ToolContext& context, TextEncoding encoding, bool has_bom,
                         TextLineEnding line_ending);

// Refuses to change an existing file that this loop has not read, or that changed since it was read.
// A missing file passes; a directory is refused.
void ValidateWriteRequiresRead(const ToolRegistry::ToolContext& context, const std::filesystem::path& path,
                               std::string_view display);

// Remembers a read or write of `path`. Never throws for file-system trouble: records nothing then.
void RecordFileReadState(const ToolRegistry::ToolContext& context, const std::filesystem::path& path,
                         std::optional<std::string> content, TextEncoding encoding, bool has_bom,
                         TextLineEnding line_ending, std::optional<int32_t> offset, std::optional<int32_t> limit);

// True when the same range of `path` was read before and the file's modification time is unchanged.
bool IsFileReadUnchanged(const ToolRegistry::ToolContext& context, const std::filesystem::path& path, int32_t offset,
                         std::optional<int32_t> limit);

// `text` without leading and trailing C-locale white space.
std::string TrimCopy(std::string_view text);

struct MatchSpan {
  std::size_t pos = 0;
  std::size_t len = 0;
  friend bool operator==(const MatchSpan&, const MatchSpan&) = default;
};

// The non-overlapping occurrences of `needle` in `text`, left to right.
std::vector<MatchSpan> CollectMatches(std::string_view text, std::string_view needle);

}  // namespace borvik::file_tool
