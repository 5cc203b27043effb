/*
 * Gives the model two tools: one that reports the schemas of deferred tools, found by exact name
 * or by scored keyword search, and one that runs such a tool. RegisterDeferTools installs both
 * handlers with a pointer to the registry. A search copies the current deferred schemas, echoes
 * its arguments, and then either the lookup or the search writer appends to the same text stream.
 * An execution checks its envelope, resolves the target, validates the inner parameters and only
 * then hands over to the registry with deferred tools allowed.
 */
#include "tools/defer_tools.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_util.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"
#include "tools/tool_validation.h"

namespace borvik {
namespace {

using Json = nlohmann::json;
using ToolSchema = ToolRegistry::ToolSchema;

constexpr int64_t kDefaultTopK = 3;
// The search schema publishes both numbers as values, but its description also spells out "default
// 3, max 20", so that text has to change with them.
constexpr int64_t kMaxTopK = 20;
constexpr std::size_t kCandidateDescriptionLimit = 96;
// Counted in bytes: 93 plus the three dots makes 96, so a shortened description never exceeds the
// limit above.
constexpr std::size_t kCandidateDescriptionCut = 93;

// Ends inside an open tag; BuildToolSearchDescription adds the tool list and the closing tag.
constexpr std::string_view kSearchPreamble =
    "Load tool schemas before invoking deferred tools.\n"
    "\n"
    "Deferred tools are NOT directly callable -- use ToolSearch to load their schema, then DeferExecuteTool to "
    "invoke.\n"
    "\n"
    "## Lookup modes\n"
    "1. Exact lookup (preferred): when you know the tool name, pass it in `tool_names`, e.g. "
    "{\"tool_names\": [\"ImageGen\"]}.\n"
    "2. Search: when unsure which tool fits, pass keywords in `queries`, e.g. {\"queries\": [\"image generation\"]}.\n"
    "\n"
    "## Rules\n"
    "- A tool name you already know goes into `tool_names`; never guess parameters without loading the schema.\n"
    "- Invoke the tools you found through DeferExecuteTool with parameters that match their schema.\n"
    "\n"
    "The following deferred tools are available via ToolSearch. Their schemas are not loaded: calling them "
    "directly fails with an input validation error. Use ToolSearch with `tool_names` to load their schemas.\n"
    "\n"
    "<available_deferred_tools>\n";

constexpr std::string_view kDeferExecuteDescription =
    "Execute a deferred tool by name. Use this to invoke tools discovered via ToolSearch without needing them in "
    "the active tools list.\n"
    "\n"
    "Usage:\n"
    "- First use ToolSearch to discover the tool and load its parameter schema.\n"
    "- Then call this tool with the exact tool name in `toolName` and the parameters in `params`.\n"
    "- Parameters are validated against the tool's schema before execution.\n"
    "- The target tool's permission checks and hooks are applied normally.\n"
    "\n"
    "Example: {\"toolName\": \"ImageGen\", \"params\": {\"prompt\": \"a lighthouse at dusk\"}}\n"
    "\n"
    "Notes:\n"
    "- If validation fails, a detailed error with the expected schema is returned; correct the parameters and "
    "retry.\n"
    "- ToolSearch may be skipped when the tool name and parameters are known from a previous turn.\n"
    "- The tool may require approval depending on permissions configuration.\n";

// The replace handler substitutes invalid UTF-8 instead of throwing, so a badly encoded tool
// description or argument cannot abort a search. An indent of -1 gives the compact one-line form.
std::string Dump(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Terms are runs of ASCII letters, digits, '_' and any byte from 0x80 up, so non-ASCII words stay whole.
std::vector<std::string> search_terms(std::string_view text) {
  std::vector<std::string> terms;
  std::string current;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool ascii_word = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '_';
    if (ascii_word || byte >= 0x80) {
      current.push_back(c);
    } else if (!current.empty()) {
      // Any other byte ends a term and is dropped, so "Image-Gen v2" gives "image", "gen" and
      // "v2", while "mcp__cal__add" stays one term.
      terms.push_back(AsciiLower(current));
      current.clear();
    }
  }
  // The last run has no separator after it and would be lost without this.
  if (!current.empty()) terms.push_back(AsciiLower(current));
  return terms;
}

// True when the two texts are at most one edit apart; stops as soon as a whole row exceeds 1.
bool WithinOneEdit(std::string_view a, std::string_view b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  // Row zero is the distance from an empty prefix of a, which takes j insertions. Only two rows
  // are kept, as each row depends on the one before it alone.
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    std::size_t row_min = current[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      row_min = std::min(row_min, current[j]);
    }
    // The smallest value of a row never drops in a later row, so the final distance can no longer
    // come back to 1.
    if (row_min > 1) return false;
    // The newest row is now in previous, which is why the result is read from there. With an empty
    // a the loop never runs and row zero gives the answer.
    std::swap(previous, current);
  }
  return previous[b.size()] <= 1;
}

struct ScoredTool {
  ToolSchema schema;
  int32_t score = 0;
};

// What a query is matched against, built once per schema.
struct Haystack {
  std::string name;
  std::string title;
  std::string hay;
  std::vector<std::string> name_terms;
  std::vector<std::string> hay_terms;
};

Haystack MakeHaystack(const ToolSchema& schema) {
  Haystack h;
  h.name = AsciiLower(schema.name);
  h.title = AsciiLower(schema.title);
  // Includes the dumped parameter schema, so property names and their descriptions can be
  // searched, but so can schema words such as "object" or "properties".
  h.hay = AsciiLower(schema.name + " " + schema.title + " " + schema.description + " " + Dump(schema.parameters));
  h.name_terms = search_terms(schema.name);
  h.hay_terms = search_terms(h.hay);
  return h;
}

// Adds bonuses for the whole query and then for each of its terms; a term repeated in the query
// counts again. For "image generation" against ImageGen, "Generate an image", the whole phrase is
// absent, "image" earns 60 + 25 + 10 and "generation" nothing, giving 95.
int32_t QueryScore(const std::string& query, const Haystack& h) {
  const std::string q = AsciiLower(Trim(query));
  // An empty string is found in every text, so without this a blank query would match each tool.
  if (q.empty()) return 0;
  int32_t score = 0;
  if (h.hay.find(q) != std::string::npos) score += 100;
  if (h.name.find(q) != std::string::npos) score += 150;
  if (!h.title.empty() && h.title.find(q) != std::string::npos) score += 120;
  for (const auto& t : search_terms(q)) {
    if (h.name.find(t) != std::string::npos) score += 60;
    if (h.hay.find(t) != std::string::npos) score += 25;
    if (std::any_of(h.hay_terms.begin(), h.hay_terms.end(), [&](const std::string& term) {
          // A term found only in the middle of a word gets the 25 above but not these 10.
          return term.starts_with(t);
        })) {
      score += 10;
    }
    // Tolerates one typing error in the name: "imagegn" still reaches "imagegen". Terms of up to
    // three bytes are left out, since one edit changes too much of them. An exact name term has
    // distance 0 and earns this bonus too.
    if (t.size() > 3 && std::any_of(h.name_terms.begin(), h.name_terms.end(), [&](const std::string& n) {
          const std::size_t diff = n.size() > t.size() ? n.size() - t.size() : t.size() - n.size();
          // Lengths more than one apart already need two edits, so the table is not computed for
          // them.
          return diff <= 1 && WithinOneEdit(t, n);
        })) {
      score += 8;
    }
  }
  return score;
}

void append_tool_details(std::ostringstream& out, const ToolSchema& schema) {
  // The leading newline separates the block from whatever was written before, so callers need not
  // end their own line.
  out << "\n## " << schema.name << "\n";
  if (!schema.title.empty()) out << "Title: " << schema.title << "\n";
  out << schema.description << "\n\n";
  out << "Parameters:\n```json\n" << Dump(schema.parameters, 2) << "\n```\n";
}

ToolRegistry::ToolResult ToolResultOf(std::string text) {
  return ToolRegistry::ToolResult{ToolResultContent{TextBlock{std::move(text)}}};
}

// Names are compared byte for byte, so a different case counts as missing. Blocks follow the order
// of the request, and a name given twice is printed twice. Entries that are not strings appear in
// neither list.
void WriteExactLookup(std::ostringstream& out, const Json& names, const std::vector<ToolSchema>& deferred) {
  std::vector<const ToolSchema*> found;
  std::vector<std::string> missing;
  for (const auto& entry : names) {
    if (!entry.is_string()) continue;
    const auto& name = entry.get_ref<const std::string&>();
    auto it = std::find_if(deferred.begin(), deferred.end(), [&](const ToolSchema& s) { return s.name == name; });
    if (it == deferred.end()) {
      missing.push_back(name);
    } else {
      // Points into the caller's vector, which must stay unchanged until the details are written
      // below.
      found.push_back(&*it);
    }
  }
  out << "Found " << found.size() << " tool(s) with full details.";
  if (!missing.empty()) {
    out << "\nNot found:\n";
    for (const auto& name : missing) out << "- " << name << "\n";
  }
  for (const ToolSchema* schema : found) append_tool_details(out, *schema);
}

void WriteSearch(std::ostringstream& out, const Json& args, const std::vector<ToolSchema>& deferred) {
  int64_t top_k = kDefaultTopK;
  if (auto it = args.find("top_k"); args.is_object() && it != args.end()) {
    // Reading a double accepts whole and fractional numbers; a value of another type throws.
    const double requested = it->get<double>();
    // The range is applied before the cast, so a huge number never reaches the integer conversion.
    // 0 becomes 1, 2.7 becomes 2 and 50 becomes 20.
    top_k = requested < 1 ? 1 : requested > kMaxTopK ? kMaxTopK : static_cast<int64_t>(requested);
  }

  std::vector<ScoredTool> hits;
  // Arguments that are no object, or queries that are no array, leave the hit list empty and still
  // produce a report with zero counts.
  const auto queries = args.is_object() ? args.find("queries") : args.end();
  if (queries != args.end() && queries->is_array() && !deferred.empty()) {
    for (const auto& schema : deferred) {
      const Haystack haystack = MakeHaystack(schema);
      int32_t total = 0;
      for (const auto& query : *queries) {
        if (query.is_string()) total += QueryScore(query.get_ref<const std::string&>(), haystack);
      }
      // No bonus is negative, so a positive sum means at least one query matched.
      if (total > 0) hits.push_back({schema, total});
    }
  }
  // The name decides between equal scores because std::sort does not keep their order; without it
  // the cut at top_k could fall differently. Names compare by bytes, capitals before small
  // letters.
  std::sort(hits.begin(), hits.end(), [](const ScoredTool& a, const ScoredTool& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.schema.name < b.schema.name;
  });

  const std::size_t shown = std::min(hits.size(), static_cast<std::size_t>(top_k));
  out << "Found " << shown << " tool(s) with full details and " << hits.size() - shown
      << " additional candidate(s).\n";
  for (std::size_t i = 0; i < shown; ++i) append_tool_details(out, hits[i].schema);
  if (hits.size() > shown) {
    out << "\nAdditional candidates (use ToolSearch with \"tool_names\" to get full details):\n";
    for (std::size_t i = shown; i < hits.size(); ++i) {
      const ToolSchema& schema = hits[i].schema;
      out << "- " << schema.name;
      if (!schema.title.empty()) out << " (" << schema.title << ")";
      if (!schema.description.empty()) {
        out << ": ";
        if (schema.description.size() > kCandidateDescriptionLimit) {
          // A plain cut could split a multi-byte character and leave broken UTF-8 in the report.
          out << Utf8SafeSubstring(schema.description, 0, kCandidateDescriptionCut) << "...";
        } else {
          out << schema.description;
        }
      }
      out << "\n";
    }
  }
}

ToolRegistry::ToolResult RunToolSearch(const ToolRegistry& registry, const Json& args) {
  const std::vector<ToolSchema> deferred = registry.GetDeferredToolSchemas();
  std::ostringstream out;
  // The echoed arguments are followed directly by "Found", with no separator; the tests pin this
  // form.
  out << Dump(args);
  const auto names = args.is_object() ? args.find("tool_names") : args.end();
  // A non-empty tool_names array wins and queries is then ignored. An empty array or a value of
  // another type falls through to the search.
  if (names != args.end() && names->is_array() && !names->empty()) {
    WriteExactLookup(out, *names, deferred);
  } else {
    WriteSearch(out, args, deferred);
  }
  return ToolResultOf(out.str());
}

ToolRegistry::ToolResult RunDeferExecuteTool(ToolRegistry& registry, const ToolRegistry::ToolContext& context,
                                             const Json& args) {
  // The presence checks must come before the indexing, since operator[] on a const JSON object
  // requires the key to exist.
  if (!args.is_object() || !args.contains("toolName") || !args["toolName"].is_string()) {
    throw std::runtime_error("Missing required parameter: toolName");
  }
  const std::string& name = args["toolName"].get_ref<const std::string&>();
  if (!args.contains("params") || !args["params"].is_object()) {
    throw std::runtime_error("Missing required object parameter: params");
  }
  const Json& params = args["params"];
  const ToolRegistry::ToolLookupResult found = registry.GetToolDefinition(name);
  if (!found.schema || !found.handler) throw std::runtime_error("Deferred tool not found: " + PrintablePeerText(name));
  // Keeps this route to deferred tools only; tools that are listed normally have to be called
  // directly.
  if (!found.schema->deferred) {
    throw std::runtime_error("Tool is not deferred: " + PrintablePeerText(found.schema->name));
  }
  // Has to precede execution: the outer schema accepts any object as params, so this is where the
  // target's own schema is applied.
  ValidateToolArguments(*found.schema, params);
  // Uses the registered spelling, as the lookup also accepts another case such as "imagegen" for
  // ImageGen. The flag lifts the refusal that a direct call to a deferred tool meets.
  return registry.ExecuteTool(context, found.schema->name, params, /*allow_deferred=*/true);
}

// Has no required list because either queries or tool_names is enough alone.
Json ToolSearchParameters() {
  return Json{
      {"type", "object"},
      {"additionalProperties", false},
      {"properties",
       {{"queries",
         {{"type", "array"},
          {"items", {{"type", "string"}}},
          {"description",
           "Keyword full-text search over the deferred tools, with prefix matching, fuzzy matching and relevance "
           "ranking. Give an array of keyword strings; combine domain and action keywords, e.g. "
           "[\"calendar create event\"]."}}},
        {"tool_names",
         {{"type", "array"},
          {"items", {{"type", "string"}}},
          {"description",
           "Exact, fully-qualified tool names to load, e.g. [\"mcp__calendar__create_event\"]. Do NOT use partial "
           "names, descriptions, or keywords."}}},
        {"top_k",
         {{"type", "integer"},
          {"exclusiveMinimum", 0},
          {"maximum", kMaxTopK},
          {"default", kDefaultTopK},
          {"description",
           "Maximum number of tools returned with full details (default 3, max 20). Applies only to `queries` and "
           "is ignored with `tool_names`; further matching tools are listed as additional candidates."}}}}}};
}

// In these nested braces nlohmann builds an object only when every element is a pair starting with
// a string. The two plain names under "required" therefore become an array, not a key and its
// value.
Json DeferExecuteParameters() {
  return Json{
      {"type", "object"},
      {"required", {"toolName", "params"}},
      {"additionalProperties", false},
      {"properties",
       {{"toolName",
         {{"type", "string"},
          {"description", "The exact name of the deferred tool to execute (as returned by ToolSearch)."}}},
        {"params",
         {{"type", "object"},
          {"additionalProperties", true},
          {"description",
           "The parameters to pass to the target tool. Must match the tool's parameter schema (as returned by "
           "ToolSearch in a previous turn)."}}}}}};
}

}  // namespace

// Builds the haystack anew on each call, including the schema dump; WriteSearch calls QueryScore
// directly to share one haystack among all queries.
int32_t ToolSearchQueryScore(const std::string& query, const ToolRegistry::ToolSchema& schema) {
  return QueryScore(query, MakeHaystack(schema));
}

std::string BuildToolSearchDescription(const ToolRegistry& registry) {
  std::string list;
  for (const auto& schema : registry.GetDeferredToolSchemas()) {
    list += schema.name;
    if (!schema.title.empty()) list += " (" + schema.title + ")";
    list += ": " + schema.description + "\n";
  }
  // Each tool adds at least ": " and a newline, so an empty list means that there are no deferred
  // tools.
  if (list.empty()) list = "(none)\n";
  return std::string(kSearchPreamble) + list + "</available_deferred_tools>\n";
}

void RegisterDeferTools(ToolRegistry& registry) {
  ToolRegistry* owner = &registry;  // the registry owns these handlers, so it outlives them
  // The description is a snapshot of the tools deferred at this moment, whereas the handler reads
  // the list afresh on each call. It is built before register_tool is entered, which matters
  // because building it takes the registry's lock.
  registry.register_tool(
      "ToolSearch", BuildToolSearchDescription(registry), ToolSearchParameters(),
      [owner](const ToolRegistry::ToolContext&, const Json& args) { return RunToolSearch(*owner, args); });
  registry.register_tool("DeferExecuteTool", std::string(kDeferExecuteDescription), DeferExecuteParameters(),
                         [owner](const ToolRegistry::ToolContext& context, const Json& args) {
                           return RunDeferExecuteTool(*owner, context, args);
                         });
}

}  // namespace borvik
