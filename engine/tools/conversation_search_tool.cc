/*
 * Ranks stored messages against a query with BM25 and returns the best ones as JSON.
 * ConversationSearch reads the arguments, gathers the messages of the sessions inside the date
 * bounds into two parallel lists, and builds a BM25Scorer over the whole set before it scores any
 * of them, because token weights and average length depend on all documents. Matches are then
 * sorted, cut to the limit and given excerpts. Query and messages go through the same tokenize,
 * which is what makes their tokens comparable.
 */
#include "tools/conversation_search_tool.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/string_util.h"
#include "base/time_util.h"
#include "model/message.h"
#include "model/session_manager.h"
#include "tools/builtin_tools.h"
#include "tools/tool_validation.h"

namespace borvik {
namespace {

// Added to the end date so that the whole of that day is included.
constexpr int64_t kDayMs = 86400000;
constexpr std::size_t kSnippetBytes = 200;
// How far before the first match a long message's excerpt starts, so the match is seen with some lead-in.
constexpr std::size_t kSnippetLead = 66;

constexpr const char* kSearchDescription =
    "Search through past user conversations to find relevant context and information.\n"
    "This tool can retrieve both Fact memories and Conversational memories.\n"
    "\n"
    "### When to use this tool\n"
    "\n"
    "Call this tool when historical user context could materially improve answer correctness, continuity, or "
    "personalization.\n"
    "Do not call it when the answer is fully determined by current-turn input.\n"
    "\n"
    "### How it works\n"
    "\n"
    "The tool has ZERO access to the current conversation.\n"
    "Your query MUST be self-contained: restate the current ask, specify what historical context is missing, and "
    "why it is needed.\n"
    "\n"
    "### Examples of when to call this tool\n"
    "\n"
    "- The user asks to continue prior work (\"continue yesterday's task\", \"use previous decision\", \"same as "
    "last time\").\n"
    "- You need prior technical preferences (language/framework/testing style/deploy constraints) to give coding "
    "advice.\n"
    "- You need prior work habits, recurring routines, or decision history for non-coding tasks (planning, "
    "writing, analysis, operations).\n"
    "- The user references earlier constraints or commitments that affect current recommendations.\n"
    "\n"
    "### How to write ConversationSearch queries\n"
    "\n"
    "- Always write them as standalone messages -- the tool has no conversation view.\n"
    "- Include current task context and target missing memory explicitly.\n"
    "- If needed, mention both coding and general-work dimensions to broaden useful recall.\n"
    "\n"
    "### Example queries\n"
    "\n"
    "{\"query\": \"User asks me to continue refactoring from last time. Find prior decisions about file "
    "boundaries, naming rules, and test strategy.\"}\n"
    "{\"query\": \"User asks for this week's work plan. Find past planning preferences, recurring priorities, and "
    "unfinished follow-ups from recent conversations.\"}\n"
    "{\"query\": \"I need the user's preferred response style and level of detail for technical vs non-technical "
    "tasks.\"}";

// Parsed when the tool is registered, so a syntax slip in this text throws there. The default of 5
// named under "limit" has to agree with ResultLimit.
constexpr const char* kSearchSchema = R"json({
  "type": "object",
  "properties": {
    "query": {
      "type": "string",
      "description": "A self-contained search query describing what historical context is needed. Must restate the current ask and specify what missing information to look for."
    },
    "start_date": {
      "type": "string",
      "description": "Optional start date for filtering conversations (ISO 8601 format, e.g. \"2026-03-01\"). Only conversations on or after this date will be searched."
    },
    "end_date": {
      "type": "string",
      "description": "Optional end date for filtering conversations (ISO 8601 format, e.g. \"2026-03-25\"). Only conversations on or before this date will be searched."
    },
    "limit": {
      "type": "number",
      "description": "Maximum number of results to return. Defaults to 5 if not provided."
    }
  },
  "required": ["query"]
})json";

// One searchable message. `message_index` is its place in the session's full history, counting
// messages that are skipped, so it can be used to find the message again.
struct DocInfo {
  std::string session_id;
  std::string session_name;
  std::string timestamp;
  std::string role;
  std::string text;
  int32_t message_index = 0;
};

struct ScoredDoc {
  std::string session_id;
  std::string session_name;
  std::string timestamp;
  std::string role;
  std::string snippet;
  double score = 0;
  int32_t message_index = 0;
};

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A missing key and a value of another type both read as empty, so a numeric "query" is refused as
// if it were absent.
std::string SearchStringArgument(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return {};
  auto it = arguments.find(key);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The result lies in 1 to 50. Zero, negative values and fractions that cut down to 0 fall back to
// 5, larger values are capped, and a value that is neither a number nor numeric text throws.
int32_t ResultLimit(const nlohmann::json& arguments) {
  if (!arguments.is_object() || !arguments.contains("limit")) return 5;
  const int32_t limit = common::parse_numeric_json_value(arguments.at("limit"), "limit");
  if (limit <= 0) return 5;
  return std::min(limit, 50);
}

// An excerpt of at most 200 bytes around the first query token found, marked with "..." where text was left out.
std::string MakeSnippet(const std::string& text, const std::vector<std::string>& query_tokens) {
  if (text.size() <= kSnippetBytes) return text;
  // Offsets found in this copy are applied to `text`, so lower-casing must leave each byte in its
  // place.
  const std::string lower = AsciiLower(text);
  std::size_t start = 0;
  for (const auto& token : query_tokens) {
    // This is a plain substring search in query order, so it may hit inside a longer word and may
    // pass over an earlier match of a later token.
    const std::size_t found = lower.find(token);
    if (found == std::string::npos) continue;
    // A match at byte 300 starts the excerpt at 234; one at byte 4 starts it at 0, with no leading
    // dots.
    start = found >= kSnippetLead ? found - kSnippetLead : 0;
    break;
  }
  // Either cut may fall inside a multi-byte character and is moved to a boundary, so the excerpt
  // can be shorter than 200 bytes before the dots are added.
  std::string snippet = Utf8SafeSubstring(text, start, kSnippetBytes);
  if (start > 0) snippet = "..." + snippet;
  if (start + kSnippetBytes < text.size()) snippet += "...";
  return snippet;
}

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAsciiAlnum(c)) {
      current.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next token is
      // collected.
      current.clear();
    }
  }
  // Text that ends in a letter or digit has no separator after it to close the last token.
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// Lengths are stored in the order of `documents`, and Score looks them up by the same index.
// Documents without tokens still count in the number of documents and in the average length.
BM25Scorer::BM25Scorer(std::vector<std::string> query_tokens, const std::vector<std::vector<std::string>>& documents)
    : query_tokens_(std::move(query_tokens)), document_count_(static_cast<int32_t>(documents.size())) {
  std::size_t total = 0;
  lengths_.reserve(documents.size());
  for (const auto& tokens : documents) {
    lengths_.push_back(static_cast<int32_t>(tokens.size()));
    total += tokens.size();
  }
  average_length_ = document_count_ > 0 ? static_cast<double>(total) / document_count_ : 0.0;
  for (const auto& token : query_tokens_) {
    // A repeated query token needs its weight worked out once; the repeat takes effect in Score.
    if (idf_.count(token)) continue;
    int32_t df = 0;
    for (const auto& tokens : documents) {
      // Counts documents that hold the token, not its occurrences, so one message repeating a word
      // does not make that word look common.
      if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) ++df;
    }
    // The added 1 keeps the weight above zero even for a token found in each document: with one
    // document and df = 1 it is ln(0.5 / 1.5 + 1), about 0.29.
    idf_[token] = std::log((document_count_ - df + 0.5) / (df + 0.5) + 1.0);
  }
}

double BM25Scorer::idf(const std::string& token) const {
  auto it = idf_.find(token);
  return it == idf_.end() ? 0.0 : it->second;
}

// `tokens` must be the list passed to the constructor at `index`, since the length comes from
// there and the counts from here. An index out of range throws std::out_of_range.
double BM25Scorer::Score(std::size_t index, const std::vector<std::string>& tokens) const {
  // The average is zero when no document has tokens, and the length ratio below would divide by
  // it.
  if (tokens.empty() || average_length_ <= 0) return 0.0;
  std::unordered_map<std::string, int32_t> frequencies;
  for (const auto& token : tokens) ++frequencies[token];
  const double length_ratio = lengths_.at(index) / average_length_;
  double score = 0;
  for (const auto& token : query_tokens_) {
    auto it = frequencies.find(token);
    if (it == frequencies.end()) continue;
    const double tf = it->second;
    // Repeats add less and less, and long documents are marked down. At average length a token
    // found once adds exactly its idf (2.2 / 2.2), found twice 4.4 / 3.2 = 1.375 times that, and
    // never more than 2.2 times.
    score += idf(token) * tf * (kK1 + 1) / (tf + kK1 * (1 - kB + kB * length_ratio));
  }
  return score;
}

std::string ConversationSearch(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
  if (!context.session_manager) {
    throw std::runtime_error("ConversationSearch: session_manager is not available in tool context");
  }
  const std::string query = SearchStringArgument(arguments, "query");
  if (query.empty()) throw std::runtime_error("ConversationSearch: query is required");
  const std::string start_date = SearchStringArgument(arguments, "start_date");
  const std::string end_date = SearchStringArgument(arguments, "end_date");
  const int32_t limit = ResultLimit(arguments);

  const std::vector<std::string> query_tokens = tokenize(query);
  // A query without ASCII letters or digits can match nothing, so the answer is a bare empty array
  // and no session is read.
  if (query_tokens.empty()) return "[]";

  // A date that does not read as one (0, which 1970-01-01 also gives) sets no bound.
  const int64_t start_ms = start_date.empty() ? 0 : common::ParseDateToMs(start_date);
  const int64_t end_ms = end_date.empty() ? 0 : common::ParseDateToMs(end_date);

  std::vector<DocInfo> docs;
  std::vector<std::vector<std::string>> doc_tokens;
  for (const SessionInfo& session : context.session_manager->ListSessions()) {
    // Bounds apply to the session's last update, not to the times of its messages, so a session is
    // searched whole or not at all.
    if (start_ms != 0 && session.updated_at < start_ms) continue;
    // The bound is exclusive after adding a day: an end date of 2026-03-25 admits updates up to
    // the last millisecond before 2026-03-26.
    if (end_ms != 0 && session.updated_at >= end_ms + kDayMs) continue;
    const std::string name = session.title.empty() ? session.id : session.title;
    const auto history = context.session_manager->GetHistory(session.id, -1);
    for (std::size_t i = 0; i < history.size(); ++i) {
      const Message& message = *history[i];
      std::string text = message.text();
      if (text.empty()) continue;
      // Tool output handed back to the model is not what the user said.
      if (message.type == "user" && message.has_tool_result()) continue;
      // Tokens are taken before the next line moves `text` away. Both lists grow together, so
      // index i means the same message in each.
      doc_tokens.push_back(tokenize(text));
      docs.push_back({session.id, name, message.timestamp, message.role(), std::move(text), static_cast<int32_t>(i)});
    }
  }
  if (docs.empty()) return R"({"results":[],"total_searched":0})";

  // Built only now, after the lists are complete, because each added message would change the
  // weights.
  const BM25Scorer scorer(query_tokens, doc_tokens);
  std::vector<ScoredDoc> scored;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const double score = scorer.Score(i, doc_tokens[i]);
    // Drops messages that share no token with the query; written this way it would also drop a
    // NaN.
    if (!(score > 0)) continue;
    const DocInfo& doc = docs[i];
    scored.push_back({doc.session_id, doc.session_name, doc.timestamp, doc.role, MakeSnippet(doc.text, query_tokens),
                      score, doc.message_index});
  }
  // Stable, so equal scores keep the newest-session-first order of the listing.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const ScoredDoc& a, const ScoredDoc& b) { return a.score > b.score; });
  if (scored.size() > static_cast<std::size_t>(limit)) scored.resize(limit);

  nlohmann::json results = nlohmann::json::array();
  for (const ScoredDoc& doc : scored) {
    results.push_back({{"message_index", doc.message_index},
                       {"role", doc.role},
                       {"score", doc.score},
                       {"session_id", doc.session_id},
                       {"session_name", doc.session_name},
                       {"snippet", doc.snippet},
                       {"timestamp", doc.timestamp}});
  }
  // `total_searched` counts the messages that were scored, before non-matches and the limit reduce
  // the list.
  const nlohmann::json result = {
      {"query", query}, {"results", std::move(results)}, {"total_searched", static_cast<int64_t>(docs.size())}};
  // Stored text may hold bytes that are not valid UTF-8; they are replaced, where the default
  // handler would throw and lose the whole answer.
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void RegisterSessionTools(ToolRegistry& registry) {
  registry.register_tool(
      "ConversationSearch", kSearchDescription, nlohmann::json::parse(kSearchSchema),
      [](const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
        // Wraps the JSON text as a single text block. Errors thrown by the search pass through to
        // whoever called the handler.
        return ToolRegistry::ToolResult{ToolResultContent{TextBlock{ConversationSearch(context, arguments)}}};
      },
      /*user_response=*/false, /*deferred=*/false, 50000);
}

}  // namespace borvik
