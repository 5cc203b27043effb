/*
 * Keeps the latest requests in a bounded queue and blanks credentials in JSON. Add stores a record
 * and returns its number, SetAnswer uses that number to fill in the outcome later, and Query reads
 * the records back. The log stores records as given, so callers run RedactCredentials themselves
 * beforehand.
 */
#include "request_log.h"

#include <array>
#include <string_view>

namespace dorvane::standin {

int64_t RequestLog::Add(nlohmann::json record, size_t bytes) {
  std::lock_guard lock(mutex_);
  const int64_t seq = next_seq_++;
  record["seq"] = seq;
  records_.push_back({std::move(record), bytes});
  bytes_ += bytes;
  // The newest record stays even when it alone exceeds the byte budget, hence the size check.
  while (records_.size() > 1 && (records_.size() > kCapacity || bytes_ > kByteBudget)) {
    bytes_ -= records_.front().bytes;
    records_.pop_front();
  }
  return seq;
}

void RequestLog::SetAnswer(int64_t seq, int status, const std::string& code) {
  std::lock_guard lock(mutex_);
  // Searched from the newest end, where a request just answered is likely to be. If the record was
  // dropped or cleared meanwhile, nothing happens.
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->record["seq"] != seq) continue;
    it->record["status"] = status;
    if (!code.empty()) it->record["code"] = code;
    return;
  }
}

nlohmann::json RequestLog::Query(int64_t since, const std::string& path) const {
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (const Entry& entry : records_) {
    const nlohmann::json& record = entry.record;
    if (record["seq"].get<int64_t>() <= since) continue;
    if (!path.empty() && record["path"] != path) continue;
    list.push_back(record);
  }
  // lastSeq counts dropped and filtered records too, so it can serve as the next `since`; it is 0
  // before the first Add.
  return {{"requests", std::move(list)}, {"lastSeq", next_seq_ - 1}};
}

void RequestLog::Clear() {
  // next_seq_ runs on, so a `since` taken before clearing stays valid.
  std::lock_guard lock(mutex_);
  records_.clear();
  bytes_ = 0;
}

std::string RedactedText(size_t length) { return "<redacted, " + std::to_string(length) + " chars>"; }

namespace {

// A template so that ordered_json is rebuilt as ordered_json and keeps its key order. An object or
// array under a credential key is searched like any other.
template <typename Json>
Json Redacted(const Json& value) {
  static constexpr std::array<std::string_view, 4> kCredentialKeys = {"token", "accessToken", "authToken", "publicKey"};
  if (value.is_array()) {
    Json copy = Json::array();
    for (const Json& item : value) copy.push_back(Redacted(item));
    return copy;
  }
  if (!value.is_object()) return value;
  Json copy = Json::object();
  for (const auto& [key, item] : value.items()) {
    bool secret = false;
    for (std::string_view credential : kCredentialKeys) secret = secret || key == credential;
    if (secret && item.is_string()) {
      copy[key] = RedactedText(item.template get_ref<const std::string&>().size());
    } else {
      copy[key] = Redacted(item);
    }
  }
  return copy;
}

}  // namespace

nlohmann::json RedactCredentials(const nlohmann::json& value) { return Redacted(value); }
nlohmann::ordered_json RedactCredentials(const nlohmann::ordered_json& value) { return Redacted(value); }

}  // namespace dorvane::standin
