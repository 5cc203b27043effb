/*
 * Converts between JSON and QVariant trees and reads loosely typed fields out of the resulting
 * maps. A JSON text first goes through a fast reader that feeds a builder; if that reader
 * declines, nlohmann's parser feeds a fresh builder and throws on bad input. The field helpers
 * rest on jsonKind, which sorts the variant types into a few kinds: _firstValue picks the first
 * usable key, and the string, integer and boolean readers then convert what it found. They report
 * an unusable value by a fallback or nullopt, not by throwing.
 */
#include "engine_client/lenient_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QVariantHash>

namespace dorvane {

namespace {

// Texts of this many unused characters or fewer keep them: one 4 KiB page, less than giving it back would cost.
constexpr qsizetype kKeptSlack = 2048;

// UTF-8 bytes as a text. The conversion reserves a character for each byte, so a long text of Chinese (three bytes
// a character) would keep twice its size unused; that room is given back in place.
QString textOfBytes(const char* bytes, size_t size) {
  QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(size));
  // For example, 3000 Chinese characters come from 9000 bytes and leave room for about 6000 unused
  // ones, which is over the limit; a short text is left as it is.
  if (text.capacity() - text.size() > kKeptSlack) text.squeeze();
  return text;
}

// A template so that json and ordered_json share it. It calls itself for each level of nesting.
// QVariantMap sorts by key, so the member order of an ordered_json is lost here.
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
      // Whatever fits is stored as signed, so 5 has the same variant type whether it was held as
      // signed or unsigned. Only values from 9223372036854775808 up become qulonglong.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max())) {
        return QVariant(static_cast<qlonglong>(number));
      }
      return QVariant(static_cast<qulonglong>(number));
    }
    case nlohmann::json::value_t::number_float:
      return QVariant(value.template get<double>());
    case nlohmann::json::value_t::string: {
      const auto& text = value.template get_ref<const std::string&>();
      return QVariant(textOfBytes(text.data(), text.size()));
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

// The target type appears only in the result, so callers must name it, as in the recursive calls
// below.
template <class Json>
Json fromVariant(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::null:
      return Json(nullptr);
    case JsonKind::boolean:
      return Json(value.toBool());
    case JsonKind::integer:
      // Read as unsigned, because values above the signed maximum would not survive toLongLong().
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
      // Going through _asMap gives hashes a sorted order too, so the output does not depend on
      // hash order, even for ordered_json.
      const QVariantMap map = _asMap(value);
      for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        object[it.key().toStdString()] = fromVariant<Json>(it.value());
      }
      return object;
    }
    case JsonKind::other:
      break;
  }
  // Kinds with no JSON counterpart are written as the text QVariant makes of them, which is empty
  // when the type has no conversion to a string.
  return Json(value.toString().toStdString());
}

// Builds the values as the parser reads them, the open lists and maps on a stack of its own (so nesting costs no
// call depth), each finished value moved into the one that holds it.
class VariantBuilder {
 public:
  using json = nlohmann::json;

  // These handlers are the interface nlohmann's sax_parse calls; a false result would stop the
  // parse, and put() never gives one. The overloads that take a QString serve DirectJsonReader,
  // which has already made the text.
  bool null() { return put(QVariant::fromValue(nullptr)); }
  bool boolean(bool value) { return put(QVariant(value)); }
  bool number_integer(json::number_integer_t value) { return put(QVariant(static_cast<qlonglong>(value))); }
  bool number_unsigned(json::number_unsigned_t value) {
    // The same rule as in toVariant, so a number has the same variant type whichever way it was
    // read.
    if (value <= static_cast<json::number_unsigned_t>(std::numeric_limits<qlonglong>::max())) {
      return put(QVariant(static_cast<qlonglong>(value)));
    }
    return put(QVariant(static_cast<qulonglong>(value)));
  }
  bool number_float(json::number_float_t value, const std::string&) { return put(QVariant(value)); }
  bool string(std::string& value) { return put(QVariant(textOfBytes(value.data(), value.size()))); }
  bool text(QString value) { return put(QVariant(std::move(value))); }
  bool binary(json::binary_t&) { return put(QVariant::fromValue(nullptr)); }
  bool start_object(std::size_t) {
    open_.push_back(Open{true, {}, {}, {}});
    return true;
  }
  bool key(std::string& name) { return key(QString::fromStdString(name)); }
  bool key(QString name) {
    // The name waits here until its value is complete. A nested container gets its own Open entry,
    // so the outer name survives while the inner one is filled.
    open_.back().key = std::move(name);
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
    // Thrown as the type it arrived with, so a caller can still tell a syntax error from a number
    // out of range.
    throw error;
  }

  // Moves the result out, so call it once, after the reading has succeeded.
  QVariant take() { return std::move(root_); }

 private:
  struct Open {
    bool isMap;
    QVariantMap map;
    QVariantList list;
    QString key;
  };

  bool put(QVariant value) {
    // With nothing open, the value is the whole document.
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Open& top = open_.back(); top.isMap) {
      // insert() replaces, so when a name is repeated the last value wins.
      top.map.insert(top.key, std::move(value));
    } else {
      top.list.append(std::move(value));
    }
    return true;
  }
  bool close() {
    // The finished container must leave the stack before put() runs, since put() takes the last
    // entry as the parent. For {"a":[1]} the list is popped, and put() then finds the map with the
    // key "a" waiting.
    Open done = std::move(open_.back());
    open_.pop_back();
    return done.isMap ? put(QVariant(std::move(done.map))) : put(QVariant(std::move(done.list)));
  }

  std::vector<Open> open_;
  QVariant root_;
};

// Reads a JSON text into the builder with each string converted straight from the text's bytes into a text of
// its exact length. nlohmann's reader gathers every string in a byte buffer first, which for a written file is tens
// of megabytes more while the event is read. Accepts exactly what nlohmann's reader accepts, or less: read() is
// false for any text it does not take, which is then read by nlohmann's reader (which says what is wrong with it).
class DirectJsonReader {
 public:
  // The reader keeps pointers into the caller's text and a reference to the builder, so both must
  // outlive it. The text needs no terminating zero, as reads are bounded by end_.
  DirectJsonReader(std::string_view text, VariantBuilder& out)
      : at_(text.data()), end_(text.data() + text.size()), out_(out) {}

  // Each round of the outer loop reads the start of one value. On false the builder may already
  // hold part of the document and must not be used further.
  bool read() {
    std::vector<bool> inObject;  // the open containers, innermost last: so nesting costs no call depth
    for (;;) {
      skipSpace();
      if (at_ == end_) return false;
      switch (*at_) {
        case '{':
        case '[': {
          const bool object = *at_++ == '{';
          if (object) {
            out_.start_object(std::size_t(-1));
          } else {
            out_.start_array(std::size_t(-1));
          }
          skipSpace();
          // An empty container is closed here, before the loop expects a value. A closing bracket
          // is therefore not accepted after a comma: in "[1,]" the "]" reaches number() and is
          // refused.
          if (at_ != end_ && *at_ == (object ? '}' : ']')) {
            ++at_;
            close(object);
            break;
          }
          inObject.push_back(object);
          if (object && !key()) return false;
          // A container has only been opened, so the closing loop below is skipped and its first
          // value is read next.
          continue;
        }
        case '"': {
          QString value;
          if (!string(value)) return false;
          out_.text(std::move(value));
          break;
        }
        case 't':
          if (!literal("true")) return false;
          out_.boolean(true);
          break;
        case 'f':
          if (!literal("false")) return false;
          out_.boolean(false);
          break;
        case 'n':
          if (!literal("null")) return false;
          out_.null();
          break;
        default:
          if (!number()) return false;
      }
      // A value ended: close what it ends, up to the next member or element.
      for (;;) {
        skipSpace();
        // After the outermost value only blanks may follow, so "1 2" is refused.
        if (inObject.empty()) return at_ == end_;
        if (at_ == end_) return false;
        if (*at_ == ',') {
          ++at_;
          // In a map the comma must be followed by another name, which also refuses {"a":1,}. The
          // break leaves only the inner loop, and the outer one reads the next value.
          if (inObject.back() && !key()) return false;
          break;
        }
        // The bracket must fit the innermost open container, so "[1}" is refused.
        if (*at_ != (inObject.back() ? '}' : ']')) return false;
        ++at_;
        close(inObject.back());
        inObject.pop_back();
      }
    }
  }

 private:
  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  void close(bool object) {
    if (object) {
      out_.end_object();
    } else {
      out_.end_array();
    }
  }

  bool literal(std::string_view word) {
    // The length is checked first so that the view stays within the text. Nothing checks what
    // follows the word: "nullx" passes here and is refused by read() at the "x".
    if (static_cast<size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A member's name and its colon.
  bool key() {
    skipSpace();
    QString name;
    if (at_ == end_ || *at_ != '"' || !string(name)) return false;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    out_.key(std::move(name));
    return true;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The code unit of the "\uXXXX" at `from`, or -1.
  int escapedUnit(const char* from) const {
    // The length check covers the call at p + 6 as well, where the text may already have ended.
    if (end_ - from < 6 || from[0] != '\\' || from[1] != 'u') return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
      const int digit = hexValue(from[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // The length of the well-formed UTF-8 sequence of two to four bytes at `from`, or 0.
  int sequenceLength(const char* from) const {
    // Compared as unsigned, since a plain char may be signed and bytes from 0x80 up would then be
    // negative.
    const auto byte = [&](int i) { return static_cast<unsigned char>(from[i]); };
    const auto follows = [&](int i, unsigned char low, unsigned char high) {
      // The bound is tested before the byte is read, and the callers' && stops at the first
      // failure, so a sequence cut off by the end of the text is not read past it.
      return from + i < end_ && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char lead = byte(0);
    // 0x80 to 0xBF cannot start a sequence, and 0xC0 and 0xC1 could only start overlong forms, so
    // they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
      // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
      // would encode a surrogate.
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
      return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      // These bounds keep the result between U+10000 and U+10FFFF.
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
      return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  // The string at the opening quote: checked and measured in a first pass, then written into a text of its length.
  bool string(QString& out) {
    const char* const start = ++at_;
    // Counts UTF-16 code units, not characters or bytes. The second pass writes without bounds
    // checks, so both passes must agree on the units for every form: a change to one needs the
    // same change in the other.
    qsizetype units = 0;
    const char* p = start;
    for (;;) {
      if (p == end_) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (p + 1 == end_) return false;
        switch (p[1]) {
          case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            p += 2;
            ++units;
            continue;
          case 'u': {
            const int unit = escapedUnit(p);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              const int low = escapedUnit(p + 6);
              if (low < 0xDC00 || low > 0xDFFF) return false;
              p += 12;
              units += 2;
            } else {
              p += 6;
              ++units;
            }
            continue;
          }
          default:
            return false;
        }
      }
      if (c < 0x80) {
        ++p;
        ++units;
        continue;
      }
      const int length = sequenceLength(p);
      if (length == 0) return false;
      p += length;
      // A four-byte sequence lies beyond U+FFFF and needs a surrogate pair; shorter ones fit one
      // unit.
      units += length == 4 ? 2 : 1;
    }
    // p stands on the closing quote, so reading goes on just behind it.
    at_ = p + 1;
    if (units == 0) {
      out = QString::fromUtf8(start, 0);  // empty, not null: as nlohmann's reader gives it
      return true;
    }
    out = QString(units, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (const char* q = start; q != p;) {
      const auto c = static_cast<unsigned char>(*q);
      if (c == '\\') {
        switch (q[1]) {
          case 'b': *o++ = u'\b'; break;
          case 'f': *o++ = u'\f'; break;
          case 'n': *o++ = u'\n'; break;
          case 'r': *o++ = u'\r'; break;
          case 't': *o++ = u'\t'; break;
          // An escaped surrogate pair takes two rounds here, one unit each. escapedUnit cannot
          // fail, as the first pass has checked the same bytes.
          case 'u': {
            *o++ = static_cast<char16_t>(escapedUnit(q));
            q += 6;
            continue;
          }
          // A quote, backslash or slash stands for itself.
          default: *o++ = static_cast<char16_t>(q[1]);
        }
        q += 2;
      } else if (c < 0x80) {
        *o++ = c;
        ++q;
      } else if (c < 0xE0) {
        *o++ = static_cast<char16_t>(((c & 0x1F) << 6) | (q[1] & 0x3F));
        q += 2;
      } else if (c < 0xF0) {
        *o++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((q[1] & 0x3F) << 6) | (q[2] & 0x3F));
        q += 3;
      } else {
        // For example, F0 9F 98 80 gives 0x1F600; less 0x10000 that is 0xF600, whose upper bits
        // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        const char32_t point = ((c & 0x07) << 18) | ((q[1] & 0x3F) << 12) | ((q[2] & 0x3F) << 6) | (q[3] & 0x3F);
        *o++ = static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
        *o++ = static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        q += 4;
      }
    }
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? as nlohmann types it: a whole number as a signed (negative) or
  // unsigned integer while it fits, anything else as a double. A double out of range is left to nlohmann's reader.
  bool number() {
    const char* const start = at_;
    const auto digits = [this] {
      const char* from = at_;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
      return at_ - from;
    };
    if (at_ != end_ && *at_ == '-') ++at_;
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    // A leading zero ends the whole part, so in "01" the "1" is left over and read() refuses the
    // text.
    if (*at_ == '0') {
      ++at_;
    } else {
      digits();
    }
    bool whole = true;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      whole = false;
      if (digits() == 0) return false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      whole = false;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (digits() == 0) return false;
    }
    // A whole number too large for its 64-bit type falls through to the double below:
    // 18446744073709551616 becomes about 1.8e19.
    if (whole) {
      if (*start == '-') {
        std::int64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) return out_.number_integer(value);
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) return out_.number_unsigned(value);
      }
    }
    double value = 0;
    const std::from_chars_result read = std::from_chars(start, at_, value);
    // "1e400" ends here with false, although its syntax is valid.
    if (read.ec != std::errc() || read.ptr != at_ || !std::isfinite(value)) return false;
    return out_.number_float(value, {});
  }

  const char* at_;
  const char* const end_;
  VariantBuilder& out_;
};

// Accepts one optional sign and then at least one ASCII digit, so "", "+" and "1.5" are refused.
// It does not check the size of the number.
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

// Goes by the stored type alone, not by the content: an empty or null QString is still text, and a
// text such as "5" is not an integer. Types not listed here, such as QByteArray, are `other`.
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
  {
    VariantBuilder builder;
    // The inner scope frees whatever a declined attempt had built before the second reading
    // begins.
    if (DirectJsonReader(text, builder).read()) return builder.take();
  }
  VariantBuilder builder;
  // The result can be ignored: the builder's handlers never stop the parse, and errors leave as
  // exceptions from parse_error.
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}
nlohmann::json variantToJson(const QVariant& value) { return fromVariant<nlohmann::json>(value); }
nlohmann::ordered_json variantToOrderedJson(const QVariant& value) { return fromVariant<nlohmann::ordered_json>(value); }

QString compactJson(const QVariant& value) {
  // An indent of -1 keeps everything on one line, and false leaves non-ASCII characters unescaped.
  // With `replace`, invalid UTF-8 becomes the replacement character instead of making dump()
  // throw.
  return QString::fromStdString(variantToJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Only null gives the fallback; an empty text is returned as it is. Reals, lists and maps take
// their JSON form, so 1.0 gives "1.0".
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

// Missing, null and empty-text entries are passed over, but false, 0, blanks and empty lists count
// as found. With {"a":"","b":0} and the keys a, b the result is 0. An invalid QVariant means that
// no key had a value.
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

// Trimming comes before the test, so a text of blanks alone counts as none.
std::optional<QString> _nullableString(const QVariant& value) {
  QString text = _stringValue(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QString> _firstNullableString(const QVariantMap& map, const QStringList& keys) {
  return _nullableString(_firstValue(map, keys));
}

// Only the first usable value is tested: if it is not in the list the result is nullopt, even when
// a later key holds an allowed one. The comparison is case-sensitive.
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
    // Case and outer blanks do not matter, so " Yes " is true; words outside these six give the
    // fallback.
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

// Reals are cut towards zero, so 2.9 gives 2 and -2.9 gives -2, but the text "2.9" is refused
// because texts must be whole numbers. Values beyond 64 signed bits give nullopt instead of
// wrapping.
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
      // The text is known to be a sign and digits by now, so `ok` is false only when the number
      // does not fit.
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

// Anything but a map or hash gives an empty map, so callers can look up keys without checking the
// type first. A text holding JSON is not parsed.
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
  // The first key with a usable value decides alone: {"isError":false,"error":"boom"} gives false,
  // because false counts as a value.
  const QVariant value = _firstValue(map, kErrorKeys);
  switch (jsonKind(value)) {
    case JsonKind::null:
      return false;
    case JsonKind::text: {
      const QString text = value.toString().toLower().trimmed();
      if (text == u"none" || text == u"ok" || text == u"success" || text == u"null") return false;
      // Texts are taken as error messages unless they say otherwise: "timeout" gives true, while
      // "no" and "0" give false through _boolValue.
      return _boolValue(value, true);
    }
    case JsonKind::list:
    case JsonKind::map:
      // Even an empty list or map counts as an error.
      return true;
    default:
      return _boolValue(value);
  }
}

// From a list only the parts of type "text" are kept, joined by line breaks: the texts "a" and "b"
// with an image between them give "a\nb".
QString _toolResultText(const QVariant& content) {
  if (jsonKind(content) != JsonKind::list) return _stringValue(content);
  QStringList texts;
  // Kept apart from the texts themselves, so that a single empty text part gives "" and not the
  // list's JSON. A list with no text part is shown whole as JSON, an empty one as "[]".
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
