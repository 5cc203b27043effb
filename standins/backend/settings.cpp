/*
 * Keeps the live settings behind a mutex and changes them from a JSON object, all or nothing.
 * Apply first compares the keys with those ToJson produces, then the Read helpers copy the fields
 * that are present into a working copy, which replaces the stored settings only if no helper
 * refused. Get returns a copy, so a caller keeps a consistent set of values while another thread
 * applies a change.
 */
#include "settings.h"

namespace dorvane::standin {
namespace {

// Reads `key` when present into `target`; false (with `error` set) when it has the wrong kind or range.
bool ReadText(const nlohmann::json& changes, const char* key, std::string& target, std::string& error) {
  // This check must come first: operator[] on a const JSON object requires the key to exist.
  if (!changes.contains(key)) return true;
  if (!changes[key].is_string()) {
    error = std::string(key) + " must be a text";
    return false;
  }
  target = changes[key].get<std::string>();
  return true;
}

bool ReadInteger(const nlohmann::json& changes, const char* key, int64_t min, int64_t max, int64_t& target,
                 std::string& error) {
  if (!changes.contains(key)) return true;
  const nlohmann::json& value = changes[key];
  // A number from 2^63 up to 2^64-1 turns negative in get and so falls below `min`, which is 0 or
  // 1 in the calls below.
  if (!value.is_number_integer() || value.get<int64_t>() < min || value.get<int64_t>() > max) {
    error = std::string(key) + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  target = value.get<int64_t>();
  return true;
}

bool ReadFlag(const nlohmann::json& changes, const char* key, bool& target, std::string& error) {
  if (!changes.contains(key)) return true;
  if (!changes[key].is_boolean()) {
    error = std::string(key) + " must be true or false";
    return false;
  }
  target = changes[key].get<bool>();
  return true;
}

}  // namespace

Settings SettingsStore::Get() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::string SettingsStore::Apply(const nlohmann::json& changes) {
  if (!changes.is_object()) return "the settings must be a JSON object";
  const nlohmann::json known = ToJson(Settings{});
  for (const auto& [key, value] : changes.items()) {
    if (!known.contains(key)) return "unknown setting: " + key;
  }
  std::lock_guard lock(mutex_);
  // The helpers write to a copy because earlier fields may already be stored when a later one is
  // refused.
  Settings next = settings_;
  std::string error;
  constexpr int64_t kDay = 24 * 60 * 60;
  // The chain stops at the first refusal, so `error` describes that field; it stays empty when all
  // pass.
  const bool ok = ReadText(changes, "latestVersion", next.latest_version, error) &&
                  ReadInteger(changes, "updateSize", 0, kMaxUpdateSize, next.update_size, error) &&
                  ReadFlag(changes, "updateChunked", next.update_chunked, error) &&
                  ReadText(changes, "minClientVersion", next.min_client_version, error) &&
                  ReadInteger(changes, "smsCodeTtlSeconds", 1, kDay, next.sms_code_ttl_seconds, error) &&
                  ReadInteger(changes, "qrCodeTtlSeconds", 1, kDay, next.qr_code_ttl_seconds, error) &&
                  ReadInteger(changes, "modelTokenTtlSeconds", 1, 30 * kDay, next.model_token_ttl_seconds, error);
  if (ok) settings_ = next;
  return error;
}

nlohmann::json SettingsStore::ToJson(const Settings& settings) {
  // These keys are also the list Apply accepts: one added only here would be accepted there but
  // change nothing.
  return {{"latestVersion", settings.latest_version},
          {"updateSize", settings.update_size},
          {"updateChunked", settings.update_chunked},
          {"minClientVersion", settings.min_client_version},
          {"smsCodeTtlSeconds", settings.sms_code_ttl_seconds},
          {"qrCodeTtlSeconds", settings.qr_code_ttl_seconds},
          {"modelTokenTtlSeconds", settings.model_token_ttl_seconds}};
}

}  // namespace dorvane::standin
