#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/tool_registry.h"

namespace borvik {

// The ASCII letters and digits runs of `text`, lower-cased, in order and with repeats. Every other byte, including
// every byte of a non-ASCII character, separates tokens, so text without ASCII letters or digits has none.
std::vector<std::string> tokenize(std::string_view text);

// Okapi BM25 of one query over a fixed set of tokenised documents.
class BM25Scorer {
 public:
  static constexpr double kK1 = 1.2;
  static constexpr double kB = 0.75;

  BM25Scorer(std::vector<std::string> query_tokens, const std::vector<std::vector<std::string>>& documents);

  // The score of document `index` (whose tokens are `tokens`); a query token repeated in the query counts each
  // time. A document without tokens scores 0.
  double Score(std::size_t index, const std::vector<std::string>& tokens) const;

  double idf(const std::string& token) const;
  double average_length() const { return average_length_; }

 private:
  std::vector<std::string> query_tokens_;
  int32_t document_count_ = 0;
  double average_length_ = 0;
  std::vector<int32_t> lengths_;
  std::unordered_map<std::string, double> idf_;
};

// Ranks every message of the stored conversations against `arguments["query"]` and returns the result as compact
// JSON text. Throws std::runtime_error when the context has no session manager or the query is empty.
std::string ConversationSearch(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments);

}  // namespace borvik
