#include "backend/latest_version_info.h"

#include <string_view>

namespace dorvane {
namespace {

enum class Kind { integer, text };

// The value under `key` after its type was checked; null when absent or null.
const nlohmann::ordered_json* field(const nlohmann::ordered_json& data, std::string_view key, Kind kind) {
  const auto it = data.find(key);
  if (it == data.end() || it->is_null()) return nullptr;
  const bool fits = kind == Kind::integer ? it->is_number_integer() : it->is_string();
  if (!fits) {
    throw VersionInfoFormatError("版本信息字段 \"" + std::string(key) + "\" 类型错误，应为" +
                                 (kind == Kind::integer ? "整数" : "文本") + "，实为 " + it->type_name());
  }
  return &*it;
}

QString textField(const nlohmann::ordered_json& data, std::string_view key) {
  const nlohmann::ordered_json* value = field(data, key, Kind::text);
  return value ? QString::fromStdString(value->get<std::string>()) : QString();
}

}  // namespace

LatestVersionInfo LatestVersionInfo::fromJson(const nlohmann::ordered_json& data) {
  if (!data.is_object()) {
    throw VersionInfoFormatError(std::string("版本信息类型错误，应为对象，实为 ") + data.type_name());
  }
  // Read but unused: their types are still part of the answer's contract.
  field(data, "sysid", Kind::integer);
  field(data, "orderSort", Kind::integer);
  for (const char* key : {"creator", "createTime", "platform", "arch"}) field(data, key, Kind::text);
  LatestVersionInfo info;
  info.version = textField(data, "version");
  info.downloadUrl = textField(data, "downloadUrl");
  info.sha256 = textField(data, "sha256");
  return info;
}

}  // namespace dorvane
