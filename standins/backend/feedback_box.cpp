/*
 * Keeps feedback in memory under one mutex: what users submitted, and seeded records that stand
 * for earlier history. List shows the seeded records to every user, followed by that user's own
 * submissions, newest first. Dump shows both kinds unpaged, with submissions in order of arrival.
 */
#include "feedback_box.h"

#include <ctime>

#include <fmt/format.h>

#include "body_fields.h"

namespace dorvane::standin {

std::string FormatIsoUtc(int64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0. For example, 1500 ms gives
  // "1970-01-01T00:00:01.500Z".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
}

void FeedbackBox::Submit(const std::string& user_id, const nlohmann::json& body, int64_t now_ms) {
  std::string materials;
  if (body.contains("materials") && body["materials"].is_array()) {
    // Keys are joined by ";" and entries that are not texts are dropped: ["a", 5, "b"] becomes
    // "a;b".
    for (const nlohmann::json& key : body["materials"]) {
      if (!key.is_string()) continue;
      if (!materials.empty()) materials += ";";
      materials += key.get<std::string>();
    }
  }
  nlohmann::json record{{"content", TextField(body, "content")},
                        {"contact", TextField(body, "contact")},
                        {"materials", materials},
                        {"createTime", FormatIsoUtc(now_ms)}};
  std::lock_guard lock(mutex_);
  submissions_.push_back({user_id, std::move(record)});
}

nlohmann::json FeedbackBox::List(const std::string& user_id, int page, int page_size) const {
  std::lock_guard lock(mutex_);
  nlohmann::json all = seeded_;
  for (auto it = submissions_.rbegin(); it != submissions_.rend(); ++it) {
    if (it->user_id == user_id) all.push_back(it->record);
  }
  nlohmann::json list = nlohmann::json::array();
  // Pages count from 1: page 2 with a size of 10 covers entries 10 to 19. A page past the end
  // gives an empty list, while "totalCount" still covers all entries.
  const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(page_size);
  for (size_t i = first; i < all.size() && i < first + static_cast<size_t>(page_size); ++i) list.push_back(all[i]);
  return {{"list", std::move(list)}, {"totalCount", all.size()}};
}

void FeedbackBox::Seed(nlohmann::json records) {
  std::lock_guard lock(mutex_);
  // Anything but a list empties the seeded records; submissions are untouched either way.
  seeded_ = records.is_array() ? std::move(records) : nlohmann::json::array();
}

nlohmann::json FeedbackBox::Dump() const {
  std::lock_guard lock(mutex_);
  nlohmann::json submissions = nlohmann::json::array();
  for (const Submission& submission : submissions_) {
    submissions.push_back({{"userId", submission.user_id}, {"record", submission.record}});
  }
  return {{"submissions", std::move(submissions)}, {"seeded", seeded_}};
}

void FeedbackBox::Clear() {
  std::lock_guard lock(mutex_);
  submissions_.clear();
  seeded_ = nlohmann::json::array();
}

}  // namespace dorvane::standin
