#pragma once

// The feedback users sent, and the records tests put in place of a user's list. A user's list is the seeded
// records (as given, for every user) followed by that user's own submissions, newest first.

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dorvane::standin {

class FeedbackBox {
 public:
  // Stores a submission's body as a list record: content, contact, materials (joined by ";"), createTime.
  void Submit(const std::string& user_id, const nlohmann::json& body, int64_t now_ms);
  // {"list": [...], "totalCount": n}: page `page` (from 1) of `page_size` records.
  nlohmann::json List(const std::string& user_id, int page, int page_size) const;
  // Replaces the seeded records (any JSON values, so tests can send records a lenient reader must skip).
  void Seed(nlohmann::json records);
  // Every stored submission with its user, oldest first, and the seeded records.
  nlohmann::json Dump() const;
  void Clear();

 private:
  struct Submission {
    std::string user_id;
    nlohmann::json record;
  };
  mutable std::mutex mutex_;
  std::vector<Submission> submissions_;
  nlohmann::json seeded_ = nlohmann::json::array();
};

// An instant as an ISO 8601 text in UTC with milliseconds: "2026-01-05T09:00:00.000Z".
std::string FormatIsoUtc(int64_t ms);

}  // namespace dorvane::standin
