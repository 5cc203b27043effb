/*
 * Reads values out of JSON-like variants whose shape is not known in advance, giving an empty
 * result instead of an error when nothing fits. Text that holds JSON is decoded first, then keys
 * are looked up without regard to case. The two search functions share one recursive template and
 * differ only in the function that turns a candidate into text.
 */
#include "timeline/tools/tool_value_reading.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine_client/lenient_json.h"

namespace dorvane::tool_values {

std::optional<QVariant> parseJson(const QString& text) {
  const QByteArray utf8 = text.trimmed().toUtf8();
  if (utf8.isEmpty()) return std::nullopt;
  // The final false turns exceptions off, so malformed input comes back as a discarded value,
  // which the next line turns into none.
  nlohmann::json parsed = nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return jsonToVariant(parsed);
}

QVariant decoded(const QVariant& value) {
  if (!isText(value)) return value;
  if (std::optional<QVariant> parsed = parseJson(value.toString())) return *parsed;
  return value;
}

bool isMap(const QVariant& value) { return jsonKind(value) == JsonKind::map; }
bool isList(const QVariant& value) { return jsonKind(value) == JsonKind::list; }
bool isText(const QVariant& value) { return jsonKind(value) == JsonKind::text; }

QString textForm(const QVariant& value) {
  if (isJsonNull(value)) return {};
  return _stringValue(value).trimmed();
}

QString nonBlankText(const QVariant& value) { return isText(value) ? value.toString().trimmed() : QString(); }

QVariantList valuesForKey(const QVariant& object, const QString& key) {
  QVariantList found;
  if (!isMap(object)) return found;
  const QVariantMap map = _asMap(object);
  const QString wanted = key.toLower();
  // A QVariantMap iterates in key order, with capitals before small letters, so for an object
  // holding both "url" and "URL" the value of "URL" comes first.
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.key().toLower() == wanted) found.append(it.value());
  }
  return found;
}

QVariant valueForKey(const QVariant& object, const QString& key) {
  const QVariantList found = valuesForKey(object, key);
  return found.isEmpty() ? QVariant() : found.first();
}

namespace {

template <class Accept>
QString firstMatching(const QVariant& input, const QStringList& keys, const QStringList& containers, Accept accept) {
  // Decoding happens at each level of the recursion, so a container whose value is JSON text is
  // searched like a real object.
  const QVariant value = decoded(input);
  if (!isMap(value)) return {};
  for (const QString& key : keys) {
    for (const QVariant& candidate : valuesForKey(value, key)) {
      const QString text = accept(candidate);
      if (!text.isEmpty()) return text;
    }
  }
  const QVariantMap map = _asMap(value);
  for (const QString& container : containers) {
    // Container names must match exactly, unlike the keys above, which are compared in lower case.
    if (!map.contains(container)) continue;
    const QString text = firstMatching(map.value(container), keys, containers, accept);
    if (!text.isEmpty()) return text;
  }
  return {};
}

}  // namespace

QString firstTextForm(const QVariant& value, const QStringList& keys, const QStringList& containers) {
  return firstMatching(value, keys, containers, [](const QVariant& v) { return textForm(v); });
}

QString firstText(const QVariant& value, const QStringList& keys, const QStringList& containers) {
  return firstMatching(value, keys, containers, [](const QVariant& v) { return nonBlankText(v); });
}

std::optional<qint64> wholeNumber(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::integer:
      return _intValue(value);
    case JsonKind::real: {
      const double number = value.toDouble();
      // The bound lies just under the qint64 limit of about 9.22e18, so the cast below cannot
      // overflow; NaN and infinities give none. Within it, -2.7 becomes -2.
      if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
      return static_cast<qint64>(std::trunc(number));
    }
    case JsonKind::text: {
      bool ok = false;
      // The whole text must be an integer: " 42 " gives 42, while "2.7" gives none although the
      // real number 2.7 gives 2.
      const qint64 number = value.toString().trimmed().toLongLong(&ok);
      return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dorvane::tool_values
