/*
 * Gathers the login and environment values for a page's local storage and turns them into the
 * script that writes them. The defaults come from the preferences and the given sources, further
 * values can be merged over them, and the resulting list becomes one guarded script. Items are
 * kept in a list, and the user record in ordered JSON, so the output order is fixed. Missing or
 * unreadable preferences leave values out instead of failing.
 */
#include "account/web/embedded_web_storage.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "backend/preference_access.h"
#include "common/platform_values.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

// An absent key and an empty value look the same to the callers, which treat both as not set.
QString storedText(const PreferenceAccess& preferences, const char* key) {
  return preferences.getString(QString::fromLatin1(key)).value_or(QString());
}

// The text form of one member of the user record; null stays null.
Json memberText(const Json& data, const char* key) {
  const auto member = data.find(key);
  if (member == data.end() || member->is_null()) return nullptr;
  if (member->is_string()) return *member;
  // A number 7 becomes "7". Strings are returned above because dump() would put quotes around
  // them.
  return member->dump();
}

}  // namespace

QString readCachedAuthorization(const PreferenceAccess& preferences) {
  const QString type = storedText(preferences, "token_type");
  const QString token = storedText(preferences, "token");
  if (type.isEmpty() || token.isEmpty()) return {};
  return type + u' ' + token;
}

std::optional<QString> buildCachedUser(const QString& userInfoJson, const QString& authorization) {
  if (userInfoJson.isEmpty()) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which the object check
  // below rejects.
  const Json info = Json::parse(userInfoJson.toStdString(), nullptr, false);
  if (!info.is_object()) return std::nullopt;
  const auto data = info.find("data");
  if (data == info.end() || !data->is_object()) return std::nullopt;
  Json user = Json::object();
  user["accessToken"] = authorization.toStdString();
  user["userId"] = memberText(*data, "userId");
  user["userName"] = memberText(*data, "userName");
  user["account"] = memberText(*data, "account");
  return QString::fromStdString(user.dump());
}

LocalStorageItems buildDefaultLocalStorageItems(const PreferenceAccess& preferences,
                                                const LocalStorageSources& sources) {
  LocalStorageItems items;
  const QString authorization = readCachedAuthorization(preferences);
  if (!authorization.isEmpty()) items.append({QStringLiteral("token"), authorization});
  // Depends on "user_info" alone: without a login the user is still added, with an empty
  // accessToken.
  if (auto user = buildCachedUser(storedText(preferences, "user_info"), authorization)) {
    items.append({QStringLiteral("user"), *user});
  }
  items.append({QStringLiteral("source"), QStringLiteral("vellomir")});
  items.append({QStringLiteral("vellomir_os"), QString::fromLatin1(kWirePlatform)});
  items.append({QStringLiteral("vellomir_app_version"), sources.appVersion});
  items.append({QStringLiteral("vellomir_device_id"), sources.deviceId});
  items.append({QStringLiteral("vellomir_channel"), QStringLiteral("CLIENT_OFFICIAL")});
  return items;
}

LocalStorageItems mergeLocalStorageItems(LocalStorageItems items, const QVariantMap& extra) {
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
    const QString value = it.value().toString();
    // Searched by key so that a replaced value keeps its position; the map itself yields its keys
    // in ascending order.
    auto existing = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == it.key(); });
    if (existing != items.end()) {
      existing->second = value;
    } else {
      items.append({it.key(), value});
    }
  }
  return items;
}

QString javaScriptStringLiteral(const QString& text) {
  // ASCII-only output: no line or paragraph separator can end the literal early in an older parser.
  return QString::fromStdString(Json(text.toStdString()).dump(-1, ' ', true));
}

QString buildStorageSeedingScript(const LocalStorageItems& items, const QString& origin) {
  QString statements;
  for (const auto& [key, value] : items) {
    statements += QLatin1String("localStorage.setItem(") + javaScriptStringLiteral(key) + u',' +
                  javaScriptStringLiteral(value) + QLatin1String(");");
  }
  // The origin is compared before anything is written. One try covers all the writes, so when one
  // throws, the items after it are skipped too.
  return QLatin1String("(function(){if(location.origin!==") + javaScriptStringLiteral(origin) +
         QLatin1String(")return;try{") + statements + QLatin1String("}catch(e){}})();");
}

}  // namespace dorvane
