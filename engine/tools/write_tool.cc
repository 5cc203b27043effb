/*
 * Replaces or creates a whole text file for the model. RunWrite resolves the path, finds the file
 * that will change, works out the encoding, byte order mark and line ending to store, and checks
 * that an existing file was read before. Only then does it write, and afterwards it records the
 * new text as the file's known state. That order matters: a failed check throws before anything is
 * written, and the record describes only a write that succeeded.
 */
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/builtin_tools.h"
#include "tools/file_tool_helpers.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

std::string WriteDescription() {
  return "Writes a file to the local filesystem.\n"
         "\n"
         "Usage:\n"
         "- This tool will overwrite the existing file if there is one at the provided path.\n"
         "- If this is an existing file, you MUST use the Read tool first to read the file's contents. This tool "
         "will fail if you did not read the file first.\n"
         "- ALWAYS prefer editing existing files in the codebase. NEVER write new files unless explicitly "
         "required.\n"
         "- NEVER proactively create documentation files (*.md) or README files. Only create documentation files "
         "if explicitly requested by the User.\n"
         "- Only use emojis if the user explicitly requests it. Avoid writing emojis to files unless asked.\n";
}

// The schema names only file_path, although RunWrite also accepts "path" in its place.
nlohmann::json WriteParameters() {
  return {
      {"type", "object"},
      {"properties",
       {
           {"file_path",
            {{"type", "string"}, {"description", "The path to the file to write (can be absolute or relative)"}}},
           {"content", {{"type", "string"}, {"description", "The content to write to the file"}}},
       }},
      {"required", {"file_path", "content"}},
  };
}

ToolRegistry::ToolResult RunWrite(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
  // When both names are present, file_path wins. With neither, the key becomes "path", and the
  // next test reports it as missing.
  const char* path_key = arguments.is_object() && arguments.contains("file_path") ? "file_path" : "path";
  if (!arguments.is_object() || !arguments.contains(path_key) || !arguments.contains("content")) {
    throw std::runtime_error("Missing required parameters: file_path, content");
  }
  const std::string display = arguments.at(path_key).get<std::string>();
  // Read in place, not copied: the content may be many megabytes. Anything but a string fails as a copy would.
  const nlohmann::json& content_value = arguments.at("content");
  if (!content_value.is_string()) (void)content_value.get<std::string>();
  const std::string& content = content_value.get_ref<const std::string&>();
  const fs::path path = file_tool::ResolveToolPath(display, context.working_dir);
  // Every check looks at the file that will really change.
  const fs::path target = file_tool::WriteTarget(context, path);

  // These values are the result for a new file unless its content says otherwise; an existing file
  // overwrites them through the pointers below.
  TextEncoding encoding = TextEncoding::Utf8;
  bool has_bom = false;
  TextLineEnding line_ending = TextLineEnding::Lf;
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  // A missing file, a directory and a failed status call all take the else branch, where the
  // content itself decides the form.
  if (!ec && fs::exists(status) && !fs::is_directory(status)) {
    // The existing file decides how the new text is stored; its text itself is not needed.
    file_tool::LoadFileTextNormalized(target, display, context, &encoding, &has_bom, &line_ending, "edit");
    // Loading comes first, so an error from opening or decoding the file is reported ahead of one
    // about an unread file.
    file_tool::ValidateWriteRequiresRead(context, target, display);
  } else {
    file_tool::ValidateWriteRequiresRead(context, target, display);
    // rfind with position 0 tests only the start of the text, so a mark further in does not count.
    has_bom = content.rfind("\xEF\xBB\xBF", 0) == 0;
    // One "\r\n" anywhere makes the new file CRLF.
    line_ending = content.find("\r\n") != std::string::npos ? TextLineEnding::CrLf : TextLineEnding::Lf;
  }

  file_tool::WriteFileAtomicUtf8(path, content, context, encoding, has_bom, line_ending);

  // The record holds the text without its mark and without any "\r": "a\r\nb" is recorded as
  // "a\nb", and a lone "\r" simply disappears, so "a\rb\n" becomes "ab\n".
  std::string recorded = content.rfind("\xEF\xBB\xBF", 0) == 0 ? content.substr(3) : content;
  std::erase(recorded, '\r');
  // Because of this record, a second Write to the same file passes the read check without a Read
  // in between.
  file_tool::RecordFileReadState(context, target, std::move(recorded), encoding, has_bom, line_ending, std::nullopt,
                                 std::nullopt);
  return ToolRegistry::ToolResult{{TextBlock{"Successfully wrote to file: " + display}}};
}

}  // namespace

void RegisterWriteTool(ToolRegistry& registry) {
  registry.register_tool("Write", WriteDescription(), WriteParameters(), RunWrite, /*user_response=*/false,
                         /*deferred=*/false, /*result_size_limit=*/50000);
}

}  // namespace borvik
