/*
 * Reads the top level of a YAML mapping into a hash of typed values. readYamlTopLevelMapping loads
 * the document with yaml-cpp; a scalar goes through typeYamlScalarNode, while a nested sequence or
 * mapping becomes compact JSON text through YamlCompactJsonWriter. Plain numbers are rewritten in
 * one decimal form, so their text can differ from what the document says. One writer serves the
 * whole document, which makes its node count a limit on the document and not on a single value. A
 * syntax error or an exceeded limit discards the whole result.
 */
#include "skills/library/yaml_scalars.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include "backend/json_text.h"

namespace dorvane {

namespace {

// Front matter is a few lines; these bounds only stop a crafted document (aliases of aliases) from growing
// without end while it is turned into text.
constexpr int kMaxYamlDepth = 256;
// Nodes are counted each time they are written, so an aliased node counts once for each use.
constexpr int kMaxYamlNodes = 10000;
// A plain scalar longer than this is not typed: it stays a text as written. The nulls, flags and numbers of a
// front matter (versions, counts) are a few characters, while turning a run of digits into decimal costs the
// square of its length: a 300,000-digit version would hold the reader for minutes.
constexpr qsizetype kMaxTypedScalarLength = 256;

// The decimal digits of an unsigned number written in `base` (2..16), without leading zeros; any length.
QString yamlDecimalDigits(QStringView digits, unsigned base) {
  // Each digit multiplies the whole number by `base` and adds itself: "ff" in base 16 goes 0, 15,
  // 15 * 16 + 15 = 255.
  std::vector<std::uint32_t> limbs{0};  // base 10^9, least significant first
  for (const QChar c : digits) {
    // The callers' patterns admit only digits of `base`, so indexOf finds each one; a -1 here
    // would become a huge carry.
    const int value = QStringView(u"0123456789abcdef").indexOf(c.toLower());
    std::uint64_t carry = static_cast<std::uint64_t>(value);
    for (std::uint32_t& limb : limbs) {
      // A limb stays below 10^9 and `base` is at most 16, so the product and its carry fit easily
      // in 64 bits.
      const std::uint64_t next = static_cast<std::uint64_t>(limb) * base + carry;
      limb = static_cast<std::uint32_t>(next % 1000000000u);
      carry = next / 1000000000u;
    }
    while (carry > 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }
  // Only the top limb is written without padding. 1000000005 is held as 5 and 1, and gives "1"
  // followed by "000000005"; without the padding it would read "15".
  QString text = QString::number(limbs.back());
  for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
    text += QStringLiteral("%1").arg(*it, 9, 10, QLatin1Char('0'));
  }
  return text;
}

// A double as the shortest text that reads back to it: decimal notation from 1e-6 up to below 1e21 (whole values
// with ".0"), exponential outside (1e+21, 1.5e-7).
QString yamlShortestDoubleText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
  char buffer[64];
  // Without a precision argument to_chars gives the fewest digits that read back to the same
  // value, always as mantissa and exponent here, so the digits can be laid out again below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  const std::size_t e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string sign;
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // where the decimal point falls, counted from the first digit
  std::string out;
  // 1500 arrives as 1.5e+03: digits "15", k = 2, n = 4, so two zeros are added and the text is
  // "1500.0". Zero has k = n = 1 and gives "0.0".
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits, as k > n here: 1234.5 has n = 4 and splits into "1234"
    // and "5".
    out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.00015 is 1.5e-04, so n = -3 and three zeros go between the point and "15".
    out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    // 1.5e-7 has n = -6, just outside the branch above, and is written as "1", ".5" and "e-7".
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
  }
  return QString::fromStdString(sign + out);
}

YamlValue yamlTextValue(QString text) { return YamlValue{YamlValue::Kind::text, false, std::move(text)}; }

// Only the decimal form takes a sign. "007" gives "7", "0o17" gives "15" and "0x1F" gives "31".
std::optional<YamlValue> typeYamlInteger(const QString& scalar) {
  static const QRegularExpression decimal(QStringLiteral("^([-+]?)([0-9]+)$"));
  static const QRegularExpression octal(QStringLiteral("^0o([0-7]+)$"));
  static const QRegularExpression hexadecimal(QStringLiteral("^0x([0-9a-fA-F]+)$"));
  if (const auto match = decimal.match(scalar); match.hasMatch()) {
    const QString digits = yamlDecimalDigits(match.capturedView(2), 10);
    // An integer zero loses its minus sign; typeYamlFloat keeps it, so "-0.0" stays "-0.0".
    const bool negative = match.capturedView(1) == u"-" && digits != QLatin1String("0");
    return yamlTextValue(negative ? QLatin1Char('-') + digits : digits);
  }
  if (const auto match = octal.match(scalar); match.hasMatch()) return yamlTextValue(yamlDecimalDigits(match.capturedView(1), 8));
  if (const auto match = hexadecimal.match(scalar); match.hasMatch()) {
    return yamlTextValue(yamlDecimalDigits(match.capturedView(1), 16));
  }
  return std::nullopt;
}

std::optional<YamlValue> typeYamlFloat(const QString& scalar) {
  // The fourth group is the exponent with its sign, used below when the value does not fit. The
  // value passes through a double, so a plain 1.10 comes out as "1.1"; a quoted one is not typed
  // and stays "1.10".
  static const QRegularExpression number(
      QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE]([-+]?[0-9]+))?$"));
  static const QRegularExpression infinity(QStringLiteral("^([-+]?)(\\.inf|\\.Inf|\\.INF)$"));
  static const QRegularExpression notANumber(QStringLiteral("^(\\.nan|\\.NaN|\\.NAN)$"));
  if (const auto match = number.match(scalar); match.hasMatch()) {
    std::string text = scalar.toStdString();
    const bool negative = text[0] == '-';
    // from_chars does not accept a leading "+", and a minus is put back at the end so that it also
    // applies to a substituted infinity or zero.
    if (text[0] == '+' || text[0] == '-') text.erase(0, 1);
    // from_chars leaves this untouched when the number is out of range, so the sign of the
    // exponent decides: "1e999" becomes infinity and "1e-999" zero. At no more than
    // kMaxTypedScalarLength characters, a number without an exponent cannot leave the range of a
    // double.
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      // Too large for a double reads as infinity, too small as zero.
      value = match.capturedView(4).startsWith(u'-') ? 0.0 : HUGE_VAL;
    }
    return yamlTextValue(yamlShortestDoubleText(negative ? -value : value));
  }
  if (const auto match = infinity.match(scalar); match.hasMatch()) {
    return yamlTextValue(match.capturedView(1) == u"-" ? QStringLiteral("-Infinity") : QStringLiteral("Infinity"));
  }
  if (notANumber.match(scalar).hasMatch()) return yamlTextValue(QStringLiteral("NaN"));
  return std::nullopt;
}

// Numbers and texts both end up as Kind::text, so the shape is what tells the JSON writer whether
// to add quotes.
enum class YamlScalarShape { null, flag, number, text };

struct TypedYamlScalarNode {
  YamlScalarShape shape;
  YamlValue value;
};

// The core schema's reading of a plain scalar, and whether it read as a number.
TypedYamlScalarNode typePlainScalar(const QString& scalar) {
  if (scalar.isEmpty() || scalar == QLatin1String("~") || scalar == QLatin1String("null") ||
      scalar == QLatin1String("Null") || scalar == QLatin1String("NULL")) {
    return {YamlScalarShape::null, YamlValue{}};
  }
  // This must stay ahead of the number patterns, since the digit conversion is the slow step it
  // guards.
  if (scalar.size() > kMaxTypedScalarLength) return {YamlScalarShape::text, yamlTextValue(scalar)};
  if (scalar == QLatin1String("true") || scalar == QLatin1String("True") || scalar == QLatin1String("TRUE")) {
    return {YamlScalarShape::flag, YamlValue{YamlValue::Kind::flag, true, QStringLiteral("true")}};
  }
  if (scalar == QLatin1String("false") || scalar == QLatin1String("False") || scalar == QLatin1String("FALSE")) {
    return {YamlScalarShape::flag, YamlValue{YamlValue::Kind::flag, false, QStringLiteral("false")}};
  }
  // Integers are tried first because the float pattern matches them too and would turn "12" into
  // "12.0".
  if (std::optional<YamlValue> integer = typeYamlInteger(scalar)) return {YamlScalarShape::number, std::move(*integer)};
  if (std::optional<YamlValue> real = typeYamlFloat(scalar)) return {YamlScalarShape::number, std::move(*real)};
  return {YamlScalarShape::text, yamlTextValue(scalar)};
}

// ---- yaml-cpp nodes ----

TypedYamlScalarNode typeYamlScalarNode(const YAML::Node& node) {
  if (node.IsNull()) return {YamlScalarShape::null, YamlValue{}};
  const QString scalar = QString::fromStdString(node.Scalar());
  const std::string& tag = node.Tag();
  static const std::string kCoreTagPrefix = "tag:yaml.org,2002:";
  // yaml-cpp tags an untagged plain scalar "?" and a quoted one "!", so a quoted "7" stays text.
  // An explicit core tag only lets the scalar be typed; its text still decides the type, so "!!int
  // abc" remains text.
  const bool plain = tag == "?" || tag == kCoreTagPrefix + "null" || tag == kCoreTagPrefix + "bool" ||
                     tag == kCoreTagPrefix + "int" || tag == kCoreTagPrefix + "float";
  if (!plain) return {YamlScalarShape::text, yamlTextValue(scalar)};
  return typePlainScalar(scalar);
}

class YamlCompactJsonWriter {
 public:
  QString write(const YAML::Node& node, int depth) {
    // The exception ends the whole reading: readYamlTopLevelMapping catches it and returns
    // nothing.
    if (++nodes_ > kMaxYamlNodes || depth > kMaxYamlDepth) throw std::runtime_error("YAML value too large");
    if (node.IsSequence()) {
      QString out = QStringLiteral("[");
      bool first = true;
      for (const YAML::Node& item : node) {
        if (!first) out += QLatin1Char(',');
        first = false;
        out += write(item, depth + 1);
      }
      return out + QLatin1Char(']');
    }
    if (node.IsMap()) {
      QString out = QStringLiteral("{");
      bool first = true;
      for (const auto& entry : node) {
        if (!first) out += QLatin1Char(',');
        first = false;
        // JSON keys must be strings. A scalar key uses its typed text, so 0x10 becomes "16", and a
        // sequence such as [1, 2] becomes the string "[1,2]".
        const QString key = entry.first.IsScalar() || entry.first.IsNull() ? typeYamlScalarNode(entry.first).value.text
                                                                            : write(entry.first, depth + 1);
        out += quoted(key) + QLatin1Char(':') + write(entry.second, depth + 1);
      }
      return out + QLatin1Char('}');
    }
    const TypedYamlScalarNode scalar = typeYamlScalarNode(node);
    switch (scalar.shape) {
      case YamlScalarShape::null:
        return QStringLiteral("null");
      case YamlScalarShape::flag:
        return scalar.value.text;
      case YamlScalarShape::number:
        // JSON has no infinity or NaN.
        return scalar.value.text.endsWith(QLatin1String("Infinity")) || scalar.value.text == QLatin1String("NaN")
                   ? QStringLiteral("null")
                   : scalar.value.text;
      case YamlScalarShape::text:
        break;
    }
    return quoted(scalar.value.text);
  }

 private:
  // Going through the JSON dump escapes quotes, backslashes and control characters.
  static QString quoted(const QString& text) { return dumpJsonText(Json(utf8(text))); }
  int nodes_ = 0;
};

// Depth starts again at 0 for each top-level value, while the writer's node count carries on.
YamlValue yamlValueOfNode(const YAML::Node& node, YamlCompactJsonWriter& writer) {
  if (node.IsSequence() || node.IsMap()) return yamlTextValue(writer.write(node, 0));
  return typeYamlScalarNode(node).value;
}

}  // namespace

YamlValue typePlainYamlScalar(const QString& scalar) { return typePlainScalar(scalar).value; }

std::optional<QHash<QString, YamlValue>> readYamlTopLevelMapping(const QString& document) {
  try {
    const YAML::Node root = YAML::Load(document.toStdString());
    if (!root.IsMap()) return std::nullopt;
    QHash<QString, YamlValue> values;
    YamlCompactJsonWriter writer;
    for (const auto& entry : root) {
      // A null key is not a scalar to yaml-cpp, so an entry such as "~: x" is skipped along with
      // those keyed by collections.
      if (!entry.first.IsScalar()) continue;
      const QString key = typeYamlScalarNode(entry.first).value.text;
      // The first entry wins. Keys are compared after typing, so 1 and 0x1 are the same key, and a
      // repeated entry's value is neither written nor counted.
      if (values.contains(key)) continue;
      values.insert(key, yamlValueOfNode(entry.second, writer));
    }
    return values;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dorvane
