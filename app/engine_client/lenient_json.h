#pragma once

// How the application reads the engine's JSON once it is a QVariant tree: a value is looked up under several
// spellings in a fixed order, a null or an empty text counts as absent, and values are coerced to flags,
// integers and texts. Also the conversions between nlohmann::json and QVariant that the engine client uses at
// its edge, and the text form of any value.
//
// A QVariant here is a JSON value: an invalid QVariant or one holding nullptr is null (or absent), bool,
// integer types, double, QString, QVariantList/QStringList and QVariantMap/QVariantHash are the other kinds.

#include <initializer_list>
#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <nlohmann/json.hpp>

namespace dorvane {

enum class JsonKind { null, boolean, integer, real, text, list, map, other };

JsonKind jsonKind(const QVariant& value);
inline bool isJsonNull(const QVariant& value) { return jsonKind(value) == JsonKind::null; }

// The engine's JSON as QVariant: objects become QVariantMap, arrays QVariantList, integers qint64 (qulonglong
// beyond its range), reals double, null a QVariant holding nullptr.
QVariant jsonToVariant(const nlohmann::json& value);
QVariant jsonToVariant(const nlohmann::ordered_json& value);
// A JSON text read straight into the same values, without the nlohmann::json document in between (an engine
// event can carry a written file of tens of megabytes, which that document would hold once more). Throws what
// nlohmann::json::parse throws for a text that is no JSON.
QVariant jsonTextToVariant(std::string_view text);
// And back. Maps come out in the byte order of their keys (nlohmann::json), or in the map's own order
// (ordered_json, which for a QVariantMap is also sorted). Texts that are not valid UTF-8 cannot occur: QString
// converts to UTF-8.
nlohmann::json variantToJson(const QVariant& value);
nlohmann::ordered_json variantToOrderedJson(const QVariant& value);
// Compact JSON text of a value, non-ASCII written as UTF-8.
QString compactJson(const QVariant& value);

// ---- the JSON value functions ------------------------------------------------------------------------------

// The fallback for null; a text unchanged; a number in decimal notation; a flag as "true" or "false"; a map or a
// list as its compact JSON.
QString _stringValue(const QVariant& value, const QString& fallback = QString());

// The value of the first key that `map` holds with a value that is neither null nor the empty text (false, 0,
// a blank text and an empty list all count); an invalid QVariant when there is none.
QVariant _firstValue(const QVariantMap& map, const QStringList& keys);

// _stringValue of _firstValue; the empty text when there is none.
QString _firstString(const QVariantMap& map, const QStringList& keys);

// _stringValue(value) trimmed; none when that is empty.
std::optional<QString> _nullableString(const QVariant& value);
std::optional<QString> _firstNullableString(const QVariantMap& map, const QStringList& keys);

// _firstNullableString, kept only when it is one of `allowed` (exact, case-sensitive).
std::optional<QString> _allowedString(const QVariantMap& map, const QStringList& keys, const QStringList& allowed);

// A flag unchanged; a number true unless it equals 0; a text lower-cased and trimmed: "true", "1", "yes" give
// true, "false", "0", "no" give false, any other text the fallback; anything else the fallback.
bool _boolValue(const QVariant& value, bool fallback = false);

// An integer unchanged; a real cut to its integer part (none beyond the 64-bit range); a text parsed as a
// decimal integer (none when it does not parse); anything else none.
std::optional<qint64> _intValue(const QVariant& value);
std::optional<qint64> _firstInt(const QVariantMap& map, const QStringList& keys);

// A map unchanged (a QVariantHash copied into a QVariantMap); anything else an empty map.
QVariantMap _asMap(const QVariant& value);

// Whether a payload reports an error, from its first error key ("isError", "is_error", "error"): none is
// false; a text "none", "ok", "success" or "null" (any case, blanks around) is false, "false"/"0"/"no" false,
// any other text (an error message) true; a map or a list true; a flag or number by _boolValue.
bool _firstErrorBool(const QVariantMap& map);

// The text form of a tool result's content: a list of content parts gives the texts of its text parts joined
// by "\n" (compact JSON when it holds no text part); any other value its _stringValue.
QString _toolResultText(const QVariant& content);

}  // namespace dorvane
