#pragma once

// The result cards' detail paths: case-search and legal-provision tasks answered page by page, one case's detail,
// similar cases, a law's full text and the summaries of cited articles. Every task or record has built-in sample
// data (any identifier the stand-in does not know gets the samples); tests script their own through the test API:
//
//   {"kind": "caseSearch" | "provisionSearch", "id": "<fetch_id or taskId>",
//    "statuses": ["RUNNING", "RUNNING", "SUCCEEDED"],  // one per request of the task, the last one stays
//    "items": [...],                                    // all items; an item's "_facets" {category: value} is
//                                                       // what the conditions match, never sent
//    "filter": {...}, "total": 25 | "25", "isEnd": true | "true",  // total and isEnd sent as given on every page
//    "answers": [{"envelope": {...}}, {"httpStatus": 403}]}         // answered first, one per request
//   {"kind": "caseDetail" | "similarCases" | "legalContent", "id": "<case_id or factId>", "data": <any>,
//    "answers": [...]}
//   {"kind": "factHover", "factName": "...", "factCnOrder": "...", "data": <any>, "answers": [...]}

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::standin {

// What one detail request is answered with.
struct DetailAnswer {
  int http_status = 200;
  nlohmann::json envelope;
};

class DetailScripts {
 public:
  // Reads a test API description and puts it in place (replacing the script of the same kind and id); the text
  // says what is wrong with it, "" when fine.
  std::string Set(const nlohmann::json& description);
  // Back to the samples.
  void Clear();
  nlohmann::json List() const;

  // `conditions`: the request's array of {category: [values]} objects; pages count from 1.
  DetailAnswer CaseSearch(const std::string& fetch_id, int64_t page, int64_t size, const nlohmann::json& conditions);
  DetailAnswer ProvisionSearch(const std::string& task_id, int64_t page, int64_t size,
                               const nlohmann::json& conditions);
  DetailAnswer CaseDetail(const std::string& case_id);
  DetailAnswer SimilarCases(const std::string& case_id);
  DetailAnswer LegalContent(const std::string& fact_id);
  DetailAnswer FactHover(const std::string& fact_name, const std::string& fact_cn_order);

 private:
  struct TaskScript {
    std::vector<std::string> statuses;
    size_t requests = 0;
    nlohmann::json items = nlohmann::json::array();
    nlohmann::json filter = nlohmann::json::object();
    std::optional<nlohmann::json> total;
    std::optional<nlohmann::json> is_end;
    std::deque<DetailAnswer> answers;
  };
  struct DataScript {
    nlohmann::json data;
    std::deque<DetailAnswer> answers;
  };

  std::optional<DetailAnswer> TakeAnswer(std::deque<DetailAnswer>& answers);
  DetailAnswer Page(std::map<std::string, TaskScript>& tasks, const std::string& id, const TaskScript& sample,
                    int64_t page, int64_t size, const nlohmann::json& conditions, bool camel_case);
  DetailAnswer Data(std::map<std::string, DataScript>& scripts, const std::string& key, nlohmann::json sample);

  mutable std::mutex mutex_;
  std::map<std::string, TaskScript> case_tasks_;
  std::map<std::string, TaskScript> provision_tasks_;
  std::map<std::string, DataScript> case_details_;
  std::map<std::string, DataScript> similar_cases_;
  std::map<std::string, DataScript> legal_contents_;
  std::map<std::string, DataScript> fact_hovers_;
};

// The sample data (detail_samples.cpp).
namespace detail_samples {
// 25 cases over three pages of ten, each with "_facets" matching the filter's categories.
nlohmann::json CaseItems();
nlohmann::json CaseFilter();
// Twelve provisions with "_facets" and their filter.
nlohmann::json ProvisionItems();
nlohmann::json ProvisionFilter();
// A case's detail with three sections (a known sample case, else a made-up one under that id).
nlohmann::json CaseDetail(const std::string& case_id);
// Three cases other than `case_id`.
nlohmann::json SimilarCases(const std::string& case_id);
// A law of 36 articles (named after `fact_id` when it is not the sample's id).
nlohmann::json LegalContent(const std::string& fact_id);
nlohmann::json FactHover(const std::string& fact_name, const std::string& fact_cn_order);
// The article number as written in Chinese: 1 -> "一", 36 -> "三十六", 577 -> "五百七十七".
std::string ChineseNumber(int number);
}  // namespace detail_samples

}  // namespace dorvane::standin
