#pragma once

// JSON as the backend client and the stores hold it: nlohmann::ordered_json, so that objects keep the order in
// which their keys were written (bodies, stored model entries and events list their keys in a fixed order).
#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

namespace dorvane {

using Json = nlohmann::ordered_json;

inline std::string utf8(const QString& text) { return text.toStdString(); }
inline QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Parses outside JSON (answers, stored files). Throws FormatError with the byte offset of the fault and, when
// `keepSource`, the source text (the log prints it: never keep a text that may hold a credential); nesting deeper
// than 256 levels is refused as a fault too.
enum class KeepSource { no, yes };
Json parseJsonText(QByteArrayView text, KeepSource keepSource = KeepSource::yes);
// Compact JSON text in UTF-8, non-ASCII characters unescaped.
QByteArray dumpJson(const Json& value);
QString dumpJsonText(const Json& value);

// The text form of a value: a text as it is, null as the empty text, anything else its compact JSON (a number in
// decimal notation, a flag as true or false).
QString textOf(const Json& value);
// The value of `key` in an object, or null when the key is missing or `object` is not an object.
const Json& member(const Json& object, const char* key);
// The first of `keys` that `object` holds with a non-null value; null when none.
const Json& firstPresent(const Json& object, std::initializer_list<const char*> keys);

Json toJson(const QStringList& texts);
// A QVariant holding a JSON-like value (null, flag, number, text, list, map) and back.
Json variantToJsonValue(const QVariant& value);
QVariant jsonToVariantValue(const Json& value);

}  // namespace dorvane

namespace dorvane {

// A value of the wrong JSON type where a reader needs a particular one ("expected a text at …").
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Readers of optional typed members: none when the member is missing or null; JsonTypeError when it holds
// another type. `where` names the member in the error.
std::optional<QString> optionalText(const Json& object, const char* key, const char* where);
std::optional<double> optionalNumber(const Json& object, const char* key, const char* where);
std::optional<bool> optionalFlag(const Json& object, const char* key, const char* where);
const Json* optionalList(const Json& object, const char* key, const char* where);

}  // namespace dorvane
