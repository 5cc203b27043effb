#pragma once

// The values an embedded web page of the web host finds in its local storage before any of its scripts runs:
// the login (when there is one), the cached user, and where the page is shown. The page reads them to sign the
// user in without a login of its own.
#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QVariantMap>

namespace dorvane {

class PreferenceAccess;

// Keys and values in the order they are written.
using LocalStorageItems = QList<std::pair<QString, QString>>;

// What the default values are made of besides the preferences.
struct LocalStorageSources {
  QString appVersion;  // the application's package version
  QString deviceId;    // the tracking device id
};

// "<token_type> <token>" when both preferences are non-empty, else empty.
QString readCachedAuthorization(const PreferenceAccess& preferences);

// Compact JSON of {"accessToken", "userId", "userName", "account"} from the preference "user_info" (its "data"
// object; a member missing or null is null, any other value its text); none when the preference is empty, not
// JSON, or has no "data" object.
std::optional<QString> buildCachedUser(const QString& userInfoJson, const QString& authorization);

// "token" and "user" when there is a login and a cached user, then "source", "vellomir_os",
// "vellomir_app_version", "vellomir_device_id" and "vellomir_channel".
LocalStorageItems buildDefaultLocalStorageItems(const PreferenceAccess& preferences,
                                                const LocalStorageSources& sources);

// `items` with `extra` added over them: a key already present keeps its place and takes the new value, new keys
// follow in the map's order.
LocalStorageItems mergeLocalStorageItems(LocalStorageItems items, const QVariantMap& extra);

// A script that stores every item (its key and value as JSON string literals) in the page's local storage, only
// when the page's `location.origin` is `origin`; a page of another site gets nothing. Storage failures (storage
// disabled) are swallowed so the page's own scripts still run.
QString buildStorageSeedingScript(const LocalStorageItems& items, const QString& origin);

// `text` as a JavaScript (JSON) string literal, safe to embed in a script.
QString javaScriptStringLiteral(const QString& text);

}  // namespace dorvane
