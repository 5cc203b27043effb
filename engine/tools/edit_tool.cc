/*
 * Implements the Edit tool, which replaces an exact string in a file or fills a missing or blank
 * one. RunEdit loads the text without CR, makes sure that the file was read earlier, builds the
 * new text in memory and writes it back in the form it was loaded in. Each refusal is an exception
 * thrown before the write, so a rejected edit leaves the file as it was. The new text is then
 * recorded as the read state.
 */
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tools/builtin_tools.h"
#include "tools/file_tool_helpers.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

std::string EditDescription() {
  const std::vector<std::string> lines = {
      "Performs exact string replacements in files.",
      "",
      "Usage:",
      "- You must use the Read tool at least once in the conversation before editing the file. This tool will "
      "error if you attempt an edit without reading the file.",
      "- When you edit text taken from Read tool output, keep the indentation exactly as it appears after the "
      "line number prefix. The line number prefix format is: spaces + line number + tab. Everything after that "
      "tab is the actual file content to match. Never include any part of the line number prefix in the "
      "old_string or new_string.",
      "- ALWAYS prefer editing existing files in the codebase. NEVER write new files unless explicitly required.",
      "- Only use emojis if the user explicitly requests it. Avoid adding emojis to files unless asked.",
      "- The edit fails when old_string occurs more than once in the file. Include more of the surrounding text "
      "to make it unique, or set replace_all to change every occurrence.",
      "- Use replace_all to replace or rename something throughout the file, for instance a variable.",
      "",
      "CRITICAL REQUIREMENTS:",
      "- The tool fails when old_string and new_string are the same.",
      "- The tool fails when old_string does not match the file exactly, white space included.",
      "- The tool is for modifying content only.",
      "",
      "WARNING:",
      "- Never use this tool to verify content or as a no-op.",
      "- Never pass identical values for old_string and new_string.",
      "- If you don't need to change anything, don't use this tool",
      "- Make sure the text matches exactly, including whitespace",
  };
  std::string text;
  // Each line ends in CR LF, the last one and the blank ones included.
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

nlohmann::json EditParameters() {
  return {
      {"type", "object"},
      {"properties",
       {
           {"file_path",
            {{"type", "string"}, {"description", "The path to the file to modify (can be absolute or relative)"}}},
           {"old_string", {{"type", "string"}, {"description", "The text to replace"}}},
           {"new_string",
            {{"type", "string"},
             {"description",
              "The new text to replace the old text with. must be different from old_string. If they are "
              "identical, the tool will fail."}}},
           {"replace_all",
            {{"type", "boolean"},
             {"default", false},
             {"description", "Replace all occurrences of old_string (default false)"}}},
       }},
      {"required", {"file_path", "old_string", "new_string"}},
  };
}

// `text` with the given occurrences of a needle replaced by `replacement`.
std::string ReplaceMatches(const std::string& text, const std::vector<file_tool::MatchSpan>& matches,
                           const std::string& replacement) {
  std::string out;
  // An upper bound, as the removed text is not subtracted, so the appends below need no further
  // allocation.
  out.reserve(text.size() + matches.size() * replacement.size());
  std::size_t copied = 0;
  // The spans must be in ascending order and must not overlap, since match.pos - copied is
  // unsigned and would wrap. With "a-b-c", spans at 1 and 3 of length 1 and "+", it appends "a+",
  // then "b+", and the tail "c" follows.
  for (const file_tool::MatchSpan& match : matches) {
    out.append(text, copied, match.pos - copied).append(replacement);
    copied = match.pos + match.len;
  }
  // When the last match ends the text, copied equals its size, which append accepts and adds
  // nothing.
  out.append(text, copied, std::string::npos);
  return out;
}

ToolRegistry::ToolResult RunEdit(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
  // The key "path" is accepted as a fallback although the schema names only file_path, which wins
  // if both are present.
  const char* path_key = arguments.is_object() && arguments.contains("file_path") ? "file_path" : "path";
  if (!arguments.is_object() || !arguments.contains(path_key) || !arguments.contains("old_string") ||
      !arguments.contains("new_string")) {
    throw std::runtime_error("Missing required parameters: file_path, old_string, new_string");
  }
  // Kept as the caller wrote it, for messages and the answer; the resolved path is used for file
  // access. A value that is not a string throws here.
  const std::string display = arguments.at(path_key).get<std::string>();
  // Matching works on text without CR, so the model never has to reproduce CR LF breaks.
  std::string old_string = arguments.at("old_string").get<std::string>();
  std::string new_string = arguments.at("new_string").get<std::string>();
  // Done before the comparison and the search below, so strings that differ only in CR count as
  // identical, and an old_string made up of CR alone is treated as empty.
  std::erase(old_string, '\r');
  std::erase(new_string, '\r');
  const bool replace_all = arguments.contains("replace_all") && arguments.at("replace_all").get<bool>();
  const fs::path path = file_tool::ResolveToolPath(display, context.working_dir);
  // Every check looks at the file that will really change.
  const fs::path target = file_tool::WriteTarget(context, path);

  if (old_string == new_string) {
    throw std::runtime_error("No changes to make: old_string and new_string are exactly the same.");
  }

  // These defaults stay in force when there is no file to load, so a new file is written as UTF-8
  // without a BOM and with LF breaks.
  std::string text;
  TextEncoding encoding = TextEncoding::Utf8;
  bool has_bom = false;
  TextLineEnding line_ending = TextLineEnding::Lf;
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  // A status error is handled like a missing file instead of being thrown.
  const bool exists = !ec && fs::exists(status);
  // A directory is left to the read-before-write guard, which names it as such.
  if (exists && !fs::is_directory(status)) {
    text = file_tool::LoadFileTextNormalized(target, display, context, &encoding, &has_bom, &line_ending, "edit");
    // Loading may take a while, so cancellation is checked again before anything is changed. The
    // callback may be unset.
    if (context.is_cancelled && context.is_cancelled()) throw std::runtime_error("File operation cancelled by user");
  }
  // Runs before any matching, and also for a missing file or a directory, for which text is still
  // empty.
  file_tool::ValidateWriteRequiresRead(context, target, display);

  std::string updated;
  // Stays 1 when the whole content is set from an empty old_string.
  std::size_t replacements = 1;
  if (!old_string.empty()) {
    std::vector<file_tool::MatchSpan> matches = file_tool::CollectMatches(text, old_string);
    if (matches.empty()) throw std::runtime_error("String to replace not found in file.\nString: " + old_string);
    // Several matches without replace_all are refused rather than changing the first, because the
    // caller may have meant another one.
    if (!replace_all && matches.size() > 1) {
      throw std::runtime_error("Found " + std::to_string(matches.size()) +
                               " matches of the string to replace, but replace_all is false. To replace all "
                               "occurrences, set replace_all to true. To replace only one occurrence, please "
                               "provide more context to uniquely identify the instance.\nString: " +
                               old_string);
    }
    replacements = matches.size();
    updated = ReplaceMatches(text, matches, new_string);
  } else {
    // An empty old_string means creating content. It is allowed for a missing file or one holding
    // only white space, which new_string then replaces entirely.
    if (exists && !file_tool::TrimCopy(text).empty()) {
      throw std::runtime_error("Cannot create new file - file already exists.");
    }
    updated = new_string;
  }

  // Passes on the encoding, BOM and line ending found at loading, so an edit does not convert the
  // rest of the file.
  file_tool::WriteFileAtomicUtf8(path, updated, context, encoding, has_bom, line_ending);
  // Comes after the write for two reasons: a failed write must not be recorded, and the text is
  // moved away here.
  file_tool::RecordFileReadState(context, target, std::move(updated), encoding, has_bom, line_ending, std::nullopt,
                                 std::nullopt);

  const nlohmann::json answer = {
      {"file_path", display}, {"ok", true}, {"replace_all", replace_all}, {"replacements", replacements}};
  return ToolRegistry::ToolResult{{TextBlock{answer.dump()}}};
}

}  // namespace

void RegisterEditTool(ToolRegistry& registry) {
  // RunEdit is a plain function that keeps nothing between calls; what it needs arrives in the
  // context. The tool is not deferred, so the model can call it directly.
  registry.register_tool("Edit", EditDescription(), EditParameters(), RunEdit, /*user_response=*/false,
                         /*deferred=*/false, /*result_size_limit=*/50000);
}

}  // namespace borvik
