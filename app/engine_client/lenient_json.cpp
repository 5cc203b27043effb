#include "engine_client/lenient_json.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <QVariantHash>

namespace dorvane {

namespace {

template <class Json>
QVariant toVariant(const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
      return QVariant::fromValue(nullptr);
    case nlohmann::json::value_t::boolean:
      return QVariant(value.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return QVariant(static_cast<qlonglong>(value.template get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned: {
      const auto number = value.template get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max())) {
        return QVariant(static_cast<qlonglong>(number));
      }
      return QVariant(static_cast<qulonglong>(number));
    }
    case nlohmann::json::value_t::number_float:
      return QVariant(value.template get<double>());
    case nlohmann::json::value_t::string: {
      const auto& text = value.template get_ref<const std::string&>();
      return QVariant(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    case nlohmann::json::value_t::array: {
      QVariantList list;
      list.reserve(static_cast<qsizetype>(value.size()));
      for (const auto& element : value) list.append(toVariant(element));
      return list;
    }
    case nlohmann::json::value_t::object: {
      QVariantMap map;
      for (auto it = value.begin(); it != value.end(); ++it) {
        map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
      }
      return map;
    }
  }
  return QVariant::fromValue(nullptr);
}

template <class Json>
Json fromVariant(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::null:
      return Json(nullptr);
    case JsonKind::boolean:
      return Json(value.toBool());
    case JsonKind::integer:
      if (value.typeId() == QMetaType::ULongLong) return Json(static_cast<std::uint64_t>(value.toULongLong()));
      return Json(static_cast<std::int64_t>(value.toLongLong()));
    case JsonKind::real:
      return Json(value.toDouble());
    case JsonKind::text:
      return Json(value.toString().toStdString());
    case JsonKind::list: {
      Json array = Json::array();
      for (const QVariant& element : value.toList()) array.push_back(fromVariant<Json>(element));
      return array;
    }
    case JsonKind::map: {
      Json object = Json::object();
      const QVariantMap map = _asMap(value);
      for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        object[it.key().toStdString()] = fromVariant<Json>(it.value());
      }
      return object;
    }
    case JsonKind::other:
      break;
  }
  return Json(value.toString().toStdString());
}

// Builds the values as the parser reads them, the open lists and maps on a stack of its own (so nesting costs no
// call depth), each finished value moved into the one that holds it.
class VariantBuilder {
 public:
  using json = nlohmann::json;
  static constexpr qsizetype kKeptSlack = 2048;  // characters: one 4 KiB page

  bool null() { return put(QVariant::fromValue(nullptr)); }
  bool boolean(bool value) { return put(QVariant(value)); }
  bool number_integer(json::number_integer_t value) { return put(QVariant(static_cast<qlonglong>(value))); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (value <= static_cast<json::number_unsigned_t>(std::numeric_limits<qlonglong>::max())) {
      return put(QVariant(static_cast<qlonglong>(value)));
    }
    return put(QVariant(static_cast<qulonglong>(value)));
  }
  bool number_float(json::number_float_t value, const std::string&) { return put(QVariant(value)); }
  bool string(std::string& value) {
    QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    // The conversion reserves a character for each byte, so a long text of Chinese (three bytes a character)
    // would keep twice its size unused. Given back in place; a short one is left as it is, where the slack is
    // less than a page and giving it back would cost a copy.
    if (text.capacity() - text.size() > kKeptSlack) text.squeeze();
    return put(QVariant(std::move(text)));
  }
  bool binary(json::binary_t&) { return put(QVariant::fromValue(nullptr)); }
  bool start_object(std::size_t) {
    open_.push_back(Open{true, {}, {}, {}});
    return true;
  }
  bool key(std::string& name) {
    open_.back().key = QString::fromStdString(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open_.push_back(Open{false, {}, {}, {}});
    return true;
  }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

  QVariant take() { return std::move(root_); }

 private:
  struct Open {
    bool isMap;
    QVariantMap map;
    QVariantList list;
    QString key;
  };

  bool put(QVariant value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Open& top = open_.back(); top.isMap) {
      top.map.insert(top.key, std::move(value));
    } else {
      top.list.append(std::move(value));
    }
    return true;
  }
  bool close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    return done.isMap ? put(QVariant(std::move(done.map))) : put(QVariant(std::move(done.list)));
  }

  std::vector<Open> open_;
  QVariant root_;
};

bool isDecimalInteger(const QString& text) {
  qsizetype i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
  }
  return true;
}

}  // namespace

JsonKind jsonKind(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return JsonKind::null;
    case QMetaType::Bool:
      return JsonKind::boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return JsonKind::integer;
    case QMetaType::Double:
    case QMetaType::Float:
      return JsonKind::real;
    case QMetaType::QString:
      return JsonKind::text;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
      return JsonKind::list;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
      return JsonKind::map;
    default:
      return JsonKind::other;
  }
}

QVariant jsonToVariant(const nlohmann::json& value) { return toVariant(value); }
QVariant jsonToVariant(const nlohmann::ordered_json& value) { return toVariant(value); }

QVariant jsonTextToVariant(std::string_view text) {
  VariantBuilder builder;
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}
nlohmann::json variantToJson(const QVariant& value) { return fromVariant<nlohmann::json>(value); }
nlohmann::ordered_json variantToOrderedJson(const QVariant& value) { return fromVariant<nlohmann::ordered_json>(value); }

QString compactJson(const QVariant& value) {
  return QString::fromStdString(variantToJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString _stringValue(const QVariant& value, const QString& fallback) {
  switch (jsonKind(value)) {
    case JsonKind::null:
      return fallback;
    case JsonKind::text:
      return value.toString();
    case JsonKind::boolean:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case JsonKind::integer:
      if (value.typeId() == QMetaType::ULongLong) return QString::number(value.toULongLong());
      return QString::number(value.toLongLong());
    case JsonKind::real:
    case JsonKind::list:
    case JsonKind::map:
      return compactJson(value);
    case JsonKind::other:
      break;
  }
  return value.toString();
}

QVariant _firstValue(const QVariantMap& map, const QStringList& keys) {
  for (const QString& key : keys) {
    const auto it = map.constFind(key);
    if (it == map.constEnd() || isJsonNull(it.value())) continue;
    if (jsonKind(it.value()) == JsonKind::text && it.value().toString().isEmpty()) continue;
    return it.value();
  }
  return QVariant();
}

QString _firstString(const QVariantMap& map, const QStringList& keys) { return _stringValue(_firstValue(map, keys)); }

std::optional<QString> _nullableString(const QVariant& value) {
  QString text = _stringValue(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QString> _firstNullableString(const QVariantMap& map, const QStringList& keys) {
  return _nullableString(_firstValue(map, keys));
}

std::optional<QString> _allowedString(const QVariantMap& map, const QStringList& keys, const QStringList& allowed) {
  std::optional<QString> text = _firstNullableString(map, keys);
  if (text && !allowed.contains(*text)) return std::nullopt;
  return text;
}

bool _boolValue(const QVariant& value, bool fallback) {
  switch (jsonKind(value)) {
    case JsonKind::boolean:
      return value.toBool();
    case JsonKind::integer:
      return value.typeId() == QMetaType::ULongLong ? value.toULongLong() != 0 : value.toLongLong() != 0;
    case JsonKind::real:
      return value.toDouble() != 0.0;
    case JsonKind::text: {
      const QString text = value.toString().toLower().trimmed();
      if (text == u"true" || text == u"1" || text == u"yes") return true;
      if (text == u"false" || text == u"0" || text == u"no") return false;
      return fallback;
    }
    default:
      return fallback;
  }
}

std::optional<qint64> _intValue(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::integer:
      if (value.typeId() == QMetaType::ULongLong &&
          value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
      }
      return value.toLongLong();
    case JsonKind::real: {
      const double whole = std::trunc(value.toDouble());
      // 2^63 is exact as a double; anything at or beyond it (or NaN) has no 64-bit integer part.
      if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
      return static_cast<qint64>(whole);
    }
    case JsonKind::text: {
      const QString text = value.toString().trimmed();
      if (!isDecimalInteger(text)) return std::nullopt;
      bool ok = false;
      const qint64 number = text.toLongLong(&ok, 10);
      if (!ok) return std::nullopt;
      return number;
    }
    default:
      return std::nullopt;
  }
}

std::optional<qint64> _firstInt(const QVariantMap& map, const QStringList& keys) {
  return _intValue(_firstValue(map, keys));
}

QVariantMap _asMap(const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantMap) return value.toMap();
  if (value.typeId() == QMetaType::QVariantHash) {
    const QVariantHash hash = value.toHash();
    QVariantMap map;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) map.insert(it.key(), it.value());
    return map;
  }
  return QVariantMap();
}

bool _firstErrorBool(const QVariantMap& map) {
  static const QStringList kErrorKeys = {QStringLiteral("isError"), QStringLiteral("is_error"),
                                         QStringLiteral("error")};
  const QVariant value = _firstValue(map, kErrorKeys);
  switch (jsonKind(value)) {
    case JsonKind::null:
      return false;
    case JsonKind::text: {
      const QString text = value.toString().toLower().trimmed();
      if (text == u"none" || text == u"ok" || text == u"success" || text == u"null") return false;
      return _boolValue(value, true);
    }
    case JsonKind::list:
    case JsonKind::map:
      return true;
    default:
      return _boolValue(value);
  }
}

QString _toolResultText(const QVariant& content) {
  if (jsonKind(content) != JsonKind::list) return _stringValue(content);
  QStringList texts;
  bool anyText = false;
  for (const QVariant& element : content.toList()) {
    const QVariantMap part = _asMap(element);
    if (_stringValue(part.value(QStringLiteral("type"))) != u"text") continue;
    anyText = true;
    texts.append(_stringValue(part.value(QStringLiteral("text"))));
  }
  return anyText ? texts.join(u'\n') : compactJson(content);
}

}  // namespace dorvane
