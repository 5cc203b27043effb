#pragma once

// The tolerant readers every tool view builds on: the model sends tool arguments in whatever shape it likes and
// tools answer in text or JSON, so a view looks a value up under several spellings and never fails.
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>

namespace dorvane::tool_values {

// The value of a trimmed, non-empty text that parses as JSON (scalars included); none otherwise.
std::optional<QVariant> parseJson(const QString& text);
// A text that holds JSON is replaced by its value; anything else is returned unchanged.
QVariant decoded(const QVariant& value);
bool isMap(const QVariant& value);
bool isList(const QVariant& value);
bool isText(const QVariant& value);
// A text trimmed; any other value in its text form trimmed; null or absent as empty text.
QString textForm(const QVariant& value);
// A non-blank text trimmed; anything else empty text.
QString nonBlankText(const QVariant& value);
// The values of the entries whose key equals `key` when both are lower-cased, in the object's order.
QVariantList valuesForKey(const QVariant& object, const QString& key);
// The first of them, or an invalid value.
QVariant valueForKey(const QVariant& object, const QString& key);
// The first value whose text form is not empty, trying every entry of each key (lower-case lookup) in order,
// then the same search in the values under `containers` (each decoded), in order. Empty text when none.
QString firstTextForm(const QVariant& value, const QStringList& keys, const QStringList& containers);
// Same, but only texts count (other kinds are absent), and the answer is trimmed.
QString firstText(const QVariant& value, const QStringList& keys, const QStringList& containers);
// A whole number unchanged, another number truncated, a text parsing as a whole number after trimming.
std::optional<qint64> wholeNumber(const QVariant& value);

}  // namespace dorvane::tool_values
