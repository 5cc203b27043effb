/*
 * Turns text into Json and back, and reads members out of it without failing on what is absent.
 * Outside text passes a bracket count before the parser sees it, and a fault found by either
 * leaves as a FormatError. The readers rest on member(), which answers a shared null for a missing
 * key; the typed ones tell absent or null (no value) from a wrong type (JsonTypeError).
 */
#include "backend/json_text.h"

#include "backend/format_error.h"
#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

constexpr int kMaxDepth = 256;

// The offset of the first bracket nested deeper than kMaxDepth, or -1. Brackets inside strings do not count.
qsizetype tooDeepAt(QByteArrayView text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The character after a backslash is skipped, whatever it is: in "a\"[" the escaped quote
      // does not end the string, so the bracket behind it is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      // Unmatched closers take the depth below zero; the parser refuses such a text afterwards.
      --depth;
    }
  }
  return -1;
}

const Json& nullJson() {
  // The readers return references, so a missing key needs a null that outlives the call.
  static const Json kNull;
  return kNull;
}

}  // namespace

Json parseJsonText(QByteArrayView text, KeepSource keepSource) {
  const std::optional<QString> source =
      keepSource == KeepSource::yes ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
  // Counted before parsing, so that no tree is built from a text nested too deep.
  if (const qsizetype at = tooDeepAt(text); at >= 0) {
    throw FormatError(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth), at, source);
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's message quotes what it last read: only when the source may be shown anyway.
    throw FormatError(source ? QString::fromUtf8(e.what()) : QStringLiteral("JSON syntax error"),
                      static_cast<qint64>(e.byte), source);
  }
}

QByteArray dumpJson(const Json& value) {
  // -1 means no line breaks or indentation, false leaves non-ASCII characters as they are, and
  // `replace` puts U+FFFD for invalid UTF-8 where the default would throw.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString dumpJsonText(const Json& value) { return QString::fromUtf8(dumpJson(value)); }

QString textOf(const Json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return fromUtf8(value.get<std::string>());
  return dumpJsonText(value);
}

const Json& member(const Json& object, const char* key) {
  // The result refers into `object` or to the shared null: keep it no longer than `object` lives
  // unchanged.
  if (!object.is_object()) return nullJson();
  const auto it = object.find(key);
  return it == object.end() ? nullJson() : *it;
}

const Json& firstPresent(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json& value = member(object, key);
    // Only null is passed over: with {"a": null, "b": 0} the keys a, b give 0, and an empty text
    // or false counts as present too.
    if (!value.is_null()) return value;
  }
  return nullJson();
}

Json toJson(const QStringList& texts) {
  Json array = Json::array();
  for (const QString& text : texts) array.push_back(utf8(text));
  return array;
}

Json variantToJsonValue(const QVariant& value) { return variantToOrderedJson(value); }

QVariant jsonToVariantValue(const Json& value) { return jsonToVariant(value); }

}  // namespace dorvane

namespace dorvane {
namespace {

[[noreturn]] void wrongType(const char* where, const char* key, const char* expected, const Json& value) {
  throw JsonTypeError(std::string(where) + "." + key + ": expected " + expected + ", got " + value.type_name());
}

}  // namespace

std::optional<QString> optionalText(const Json& object, const char* key, const char* where) {
  const Json& value = member(object, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) wrongType(where, key, "a text", value);
  return fromUtf8(value.get<std::string>());
}

std::optional<double> optionalNumber(const Json& object, const char* key, const char* where) {
  const Json& value = member(object, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) wrongType(where, key, "a number", value);
  return value.get<double>();
}

std::optional<bool> optionalFlag(const Json& object, const char* key, const char* where) {
  const Json& value = member(object, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_boolean()) wrongType(where, key, "a flag", value);
  return value.get<bool>();
}

const Json* optionalList(const Json& object, const char* key, const char* where) {
  const Json& value = member(object, key);
  if (value.is_null()) return nullptr;
  if (!value.is_array()) wrongType(where, key, "a list", value);
  // Points into `object`. An empty list gives a pointer to it, not nullptr, so callers can tell it
  // from a missing one.
  return &value;
}

}  // namespace dorvane
