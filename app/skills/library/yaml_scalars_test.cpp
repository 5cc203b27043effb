/*
 * Checks how front matter text becomes typed values, from one plain scalar up to a whole document.
 * Tables of literal cases feed typePlainYamlScalar and then readYamlTopLevelMapping, and compare
 * kind and printed text, because numbers have no kind of their own and show only through their
 * text. The later tests cover what is refused or left as written: documents without a mapping,
 * values that multiply through aliases, and very long numbers. The tests share no state, so each
 * can run alone.
 */
#include "skills/library/yaml_scalars.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// A typed number is told from an untouched text by its normalised form alone, such as 007 giving
// 7. The struct owns none of its strings, so whatever the pointers refer to must outlive the
// table.
struct PlainScalarCase {
  const char* scalar;
  YamlValue::Kind kind;
  const char* text;
};

TEST(YamlScalarsTest, PlainScalarsTakeTheirCoreSchemaType) {
  using Kind = YamlValue::Kind;
  // Several rows stand in pairs on either side of a rule: NULL against nULL, 0x1F (16 + 15 = 31)
  // against -0x1F, as hexadecimal takes no sign, and 0o17 (8 + 7 = 15) against 0o18, as 8 is no
  // octal digit. Floats change to an exponent at 1e21, while 1e20 is still written out.
  const PlainScalarCase cases[] = {
      {"", Kind::null, ""},
      {"~", Kind::null, ""},
      {"null", Kind::null, ""},
      {"Null", Kind::null, ""},
      {"NULL", Kind::null, ""},
      {"nULL", Kind::text, "nULL"},
      {"true", Kind::flag, "true"},
      {"True", Kind::flag, "true"},
      {"TRUE", Kind::flag, "true"},
      {"false", Kind::flag, "false"},
      {"False", Kind::flag, "false"},
      {"FALSE", Kind::flag, "false"},
      {"tRUE", Kind::text, "tRUE"},
      {"yes", Kind::text, "yes"},
      {"on", Kind::text, "on"},
      {"1", Kind::text, "1"},
      {"007", Kind::text, "7"},
      {"+12", Kind::text, "12"},
      {"-12", Kind::text, "-12"},
      {"-0", Kind::text, "0"},
      {"0o17", Kind::text, "15"},
      {"0x1F", Kind::text, "31"},
      {"0xff", Kind::text, "255"},
      {"-0x1F", Kind::text, "-0x1F"},
      {"0o18", Kind::text, "0o18"},
      // Integers beyond 64 bits keep every digit.
      {"123456789012345678901234567890", Kind::text, "123456789012345678901234567890"},
      {"0xFFFFFFFFFFFFFFFFFF", Kind::text, "4722366482869645213695"},
      {"1.10", Kind::text, "1.1"},
      {"1.0", Kind::text, "1.0"},
      {"1.", Kind::text, "1.0"},
      {".5", Kind::text, "0.5"},
      {"-2.50", Kind::text, "-2.5"},
      {"1e3", Kind::text, "1000.0"},
      {"1.5E-7", Kind::text, "1.5e-7"},
      {"0.000001", Kind::text, "0.000001"},
      {"1e21", Kind::text, "1e+21"},
      {"1e20", Kind::text, "100000000000000000000.0"},
      {"0.1", Kind::text, "0.1"},
      {"1e999", Kind::text, "Infinity"},
      {".inf", Kind::text, "Infinity"},
      {"-.Inf", Kind::text, "-Infinity"},
      {".NaN", Kind::text, "NaN"},
      {"1.2.3", Kind::text, "1.2.3"},
      {"v1.0", Kind::text, "v1.0"},
      {"2024-01-01", Kind::text, "2024-01-01"},
      {"合同审查", Kind::text, "合同审查"},
  };
  // 256 characters are typed, 257 stay as written.
  const std::string typedDigits = "0" + std::string(255, '7');
  // One zero and 256 sevens make 257 characters, so even the leading zero must survive.
  const std::string untypedDigits = "0" + std::string(256, '7');
  // The prefix counts towards the length: 2 + 255 = 257.
  const std::string untypedHex = "0x" + std::string(255, 'F');
  // The strings above must stay alive and unchanged while these pointers are in use. The + 1 skips
  // the leading zero, which a typed decimal loses.
  const PlainScalarCase bounds[] = {
      {typedDigits.c_str(), Kind::text, typedDigits.c_str() + 1},
      {untypedDigits.c_str(), Kind::text, untypedDigits.c_str()},
      {untypedHex.c_str(), Kind::text, untypedHex.c_str()},
  };
  for (const PlainScalarCase& c : bounds) {
    const YamlValue value = typePlainYamlScalar(QString::fromUtf8(c.scalar));
    EXPECT_EQ(value.kind, c.kind) << c.scalar;
    EXPECT_EQ(value.text, QString::fromUtf8(c.text)) << c.scalar;
  }
  for (const PlainScalarCase& c : cases) {
    const YamlValue value = typePlainYamlScalar(QString::fromUtf8(c.scalar));
    EXPECT_EQ(value.kind, c.kind) << c.scalar;
    EXPECT_EQ(value.text, QString::fromUtf8(c.text)) << c.scalar;
  }
  // The tables compare kind and text but not the flag member, so both of its values are checked
  // here.
  EXPECT_TRUE(typePlainYamlScalar(QStringLiteral("True")).flag);
  EXPECT_FALSE(typePlainYamlScalar(QStringLiteral("FALSE")).flag);
}

struct YamlDocumentCase {
  const char* yaml;
  const char* key;
  YamlValue::Kind kind;
  const char* text;
};

TEST(YamlScalarsTest, MappingValuesAreTypedOnlyWhenPlain) {
  using Kind = YamlValue::Kind;
  // Quotes, a block scalar or a !!str tag switch typing off. Inside a list or mapping each element
  // is still typed by its own form, and .inf becomes null because JSON has no infinity. The meta
  // row also fixes the key order: b stays before a, as in the document.
  const YamlDocumentCase cases[] = {
      {"version: 1.10", "version", Kind::text, "1.1"},
      {"version: '1.10'", "version", Kind::text, "1.10"},
      {"version: \"1.10\"", "version", Kind::text, "1.10"},
      {"builtin: TRUE", "builtin", Kind::flag, "true"},
      {"builtin: 'true'", "builtin", Kind::text, "true"},
      {"name:", "name", Kind::null, ""},
      {"name: ~", "name", Kind::null, ""},
      {"name: 'null'", "name", Kind::text, "null"},
      {"name: !!str 0x10", "name", Kind::text, "0x10"},
      {"count: 0x10", "count", Kind::text, "16"},
      {"description: |\n  line one\n  line two\n", "description", Kind::text, "line one\nline two\n"},
      {"tags: [a, 1.10, true, ~, 'x\"y']", "tags", Kind::text, "[\"a\",1.1,true,null,\"x\\\"y\"]"},
      {"tags:\n  - 合同\n  - 2", "tags", Kind::text, "[\"合同\",2]"},
      {"meta: {b: 1, a: [x], c: .inf}", "meta", Kind::text, "{\"b\":1,\"a\":[\"x\"],\"c\":null}"},
      {"name: first\nname: second", "name", Kind::text, "first"},
      {"1.0: number key", "1.0", Kind::text, "number key"},
  };
  for (const YamlDocumentCase& c : cases) {
    const auto mapping = readYamlTopLevelMapping(QString::fromUtf8(c.yaml));
    ASSERT_TRUE(mapping.has_value()) << c.yaml;
    // QHash::value gives a default YamlValue for a missing key, which is null with empty text and
    // would let the null rows pass by accident.
    ASSERT_TRUE(mapping->contains(QString::fromUtf8(c.key))) << c.yaml;
    const YamlValue value = mapping->value(QString::fromUtf8(c.key));
    EXPECT_EQ(value.kind, c.kind) << c.yaml;
    EXPECT_EQ(value.text, QString::fromUtf8(c.text)) << c.yaml;
  }
}

TEST(YamlScalarsTest, DocumentsWithoutATopLevelMappingGiveNothing) {
  // The first four parse but have nothing, a text or a list at the top; the last three break the
  // syntax. Callers get the same empty result for both groups.
  const char* documents[] = {
      "",
      "# only a comment",
      "just text",
      "- a\n- b",
      "name: [unclosed",
      "a: b\n  c: d: e",
      "\"unterminated",
  };
  for (const char* document : documents) {
    EXPECT_FALSE(readYamlTopLevelMapping(QString::fromUtf8(document)).has_value()) << document;
  }
}

TEST(YamlScalarsTest, AValueThatExpandsWithoutBoundIsRefused) {
  // Nine levels of ten aliases each would print 10^9 texts.
  QString document = QStringLiteral("a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n");
  // An anchor must stand before its aliases, so the levels are built upwards. Each one multiplies
  // the printed size by ten while the document grows by one short line.
  for (int level = 1; level <= 9; ++level) {
    const QString previous = QStringLiteral("*a%1").arg(level - 1);
    QStringList items(10, previous);
    document += QStringLiteral("a%1: &a%1 [%2]\n").arg(level).arg(items.join(QStringLiteral(", ")));
  }
  // The whole document is refused, so even a0, small by itself, is not returned.
  EXPECT_FALSE(readYamlTopLevelMapping(document).has_value());
}

TEST(YamlScalarsTest, AHugeNumberIsReadAsWrittenAtOnce) {
  // Typing 300,000 digits as a number cost the square of their length: minutes in one front matter.
  const QString digits(300000, u'9');
  const QString hex = QStringLiteral("0x") + QString(300000, u'f');
  QElapsedTimer elapsed;
  elapsed.start();
  // Each long scalar appears both as a direct value and inside a list, so the path that prints
  // JSON is timed too.
  const auto mapping = readYamlTopLevelMapping(QStringLiteral("version: %1\ncount: %2\ntags: [%1, %2]\n").arg(digits, hex));
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(mapping->value(QStringLiteral("version")).text, digits);
  EXPECT_EQ(mapping->value(QStringLiteral("count")).text, hex);
  // An untyped scalar is a text, so JSON shows it in quotes instead of as a bare number.
  EXPECT_EQ(mapping->value(QStringLiteral("tags")).text, QStringLiteral("[\"%1\",\"%2\"]").arg(digits, hex));
  // A generous bound for a sanitised build: the linear work takes milliseconds, the old one minutes.
  EXPECT_LT(elapsed.elapsed(), 5000);
}

}  // namespace
}  // namespace dorvane
