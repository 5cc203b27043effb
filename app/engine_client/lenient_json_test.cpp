/*
 * Checks the lenient JSON functions against tables of cases, and checks that the two ways of
 * reading engine JSON agree. Conversions come first: a text becomes a QVariant tree either through
 * an nlohmann::json document or straight from the text, and the recursive helpers compare the two
 * trees and the room their texts hold. The later tests feed such trees, or Qt values built by
 * hand, to the lookup and coercion functions. Each table loop prints its failing input, and the
 * tests share no state, so they can run in any order.
 */
#include "engine_client/lenient_json.h"

#include <gtest/gtest.h>

#include <QVariantHash>

#include <algorithm>

#include "testing/engine_json.h"

namespace dorvane {
namespace {

// Goes through the nlohmann::json document, so a literal that is no JSON throws and fails the
// calling test.
QVariant parsed(const char* json) { return jsonToVariant(nlohmann::json::parse(json)); }
using testing::parsedMap;

TEST(LenientJsonTest, ConvertsEngineJsonBothWays) {
  // Keys stand in byte order and without blanks, because the text is compared unchanged with the
  // compact output below.
  const char* text =
      R"({"a":[1,-2,1.5,true,null,"t"],"b":{"c":{}},"big":18446744073709551615,"u":"中文"})";
  const QVariant value = parsed(text);
  EXPECT_EQ(jsonKind(value), JsonKind::map);
  const QVariantMap map = value.toMap();
  // nlohmann::json stores a non-negative integer as unsigned, yet 1 has to arrive as qint64 like
  // -2 does.
  EXPECT_EQ(map["a"].toList()[0].typeId(), QMetaType::LongLong);
  EXPECT_EQ(map["a"].toList()[2].typeId(), QMetaType::Double);
  EXPECT_TRUE(isJsonNull(map["a"].toList()[4]));
  // 18446744073709551615 is 2^64 - 1, beyond qint64, so it keeps its value only as an unsigned
  // type.
  EXPECT_EQ(map["big"].typeId(), QMetaType::ULongLong);
  EXPECT_EQ(map["u"].toString(), QString::fromUtf8("中文"));
  EXPECT_EQ(variantToJson(value).dump(), text);
  EXPECT_EQ(compactJson(value), QString::fromUtf8(text));
}

// The same values of the same Qt types, all the way down.
bool sameValues(const QVariant& a, const QVariant& b) {
  // The type is compared first because QVariant equality converts between numeric types: integer 1
  // and real 1.0 would count as equal.
  if (a.typeId() != b.typeId()) return false;
  if (jsonKind(a) == JsonKind::list) {
    const QVariantList x = a.toList(), y = b.toList();
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
      if (!sameValues(x[i], y[i])) return false;
    }
    return true;
  }
  if (jsonKind(a) == JsonKind::map) {
    const QVariantMap x = a.toMap(), y = b.toMap();
    // keys() comes sorted, so equal lists mean equal key sets, and the lookup in y below cannot
    // miss.
    if (x.keys() != y.keys()) return false;
    for (auto it = x.cbegin(); it != x.cend(); ++it) {
      if (!sameValues(it.value(), y.value(it.key()))) return false;
    }
    return true;
  }
  // Only single values get here. 0.0 and -0.0 compare equal, so a lost sign on zero goes
  // unnoticed.
  return a == b;
}

// Whether every text among the values holds no room beyond its characters.
bool textsHoldTheirLength(const QVariant& value) {
  switch (jsonKind(value)) {
    // toString() shares the buffer of the stored QString, so the capacity seen is that of the
    // value in the tree.
    case JsonKind::text: return value.toString().capacity() == value.toString().size();
    case JsonKind::list: {
      const QVariantList list = value.toList();
      return std::all_of(list.cbegin(), list.cend(), textsHoldTheirLength);
    }
    case JsonKind::map: {
      const QVariantMap map = value.toMap();
      // Iterating a QVariantMap yields its values, so the keys' own room is not measured. An empty
      // map or list passes.
      return std::all_of(map.cbegin(), map.cend(), textsHoldTheirLength);
    }
    default: return true;
  }
}

// Reading a text straight into values gives what reading it into a document and converting that gives, and fails
// where that fails, with the same words. Its texts are written at their length as they are read, not gathered as
// bytes first (which leaves a text of Chinese with room for twice its characters unused).
TEST(LenientJsonTest, ATextReadStraightIntoValuesIsTheDocumentsValues) {
  // Repeated keys keep the last value: "k" ends as 2, and in the last text 3 replaces a whole map.
  // 123456789012345678901234 fits no 64-bit integer and becomes a real.
  for (const char* text : {R"({"a":[1,-2,1.5,true,null,"t"],"b":{"c":{},"d":[]},"big":18446744073709551615,"u":"中文"})",
                           R"({"k":1,"k":2,"e":"","n":-9223372036854775808,"w":123456789012345678901234})",
                           R"([[[["deep"]]],{"x":{"y":{"z":false}}}])", R"("only a text")", "42", "null",
                           R"({"esc":"a\"b\\c\u00e9\ud83d\ude00\n"})", " { } ",
                           // strings: every escape, characters of two to four bytes, empty ones, a NUL by escape
                           R"(["\"\\\/\b\f\n\r\t", "\u0041\u00E9\u4e2D\uD834\uDD1E", "é中𝄞", "", {"":""}, "\u0000"])",
                           "[\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\x7F\"]",
                           // numbers: each kind, at and beyond the integers' ends, a real too small to hold
                           "[0,-0,7,-7,0.5,-0.0,1e5,1E+5,2.5e-3,-1.25E-2,9223372036854775807,-9223372036854775808,"
                           "9223372036854775808,18446744073709551615,18446744073709551616,-9223372036854775809,1e-400]",
                           "\t\r\n [ true , false , null ] \n", "\xEF\xBB\xBF{\"bom\":1}", R"({"a":{"b":[[],{}]},"a":3})"}) {
    const nlohmann::json document = nlohmann::json::parse(text);
    const QVariant value = jsonTextToVariant(text);
    EXPECT_TRUE(sameValues(value, jsonToVariant(document))) << text;
    EXPECT_TRUE(textsHoldTheirLength(value)) << text;
  }
  // Every text here must be refused by both readers: broken structure, numbers JSON forbids or a
  // double cannot hold, bad escapes and lone surrogates, raw control characters, malformed UTF-8,
  // and input that ends early.
  for (const char* text :
       {"", "{", R"({"a":1,})", "[1 2]", "{} {}", "\"\xff\"", "nul", "[1]x", "1e400", "[1,]", "01", "-", "1.", ".5",
        "1e", "+1", "-1e400", R"({"a" 1})", R"({1:2})", R"(["\u12"])", R"(["\uD834"])", R"(["\uDD1E"])",
        R"(["\uD834\u0041"])", R"(["\x"])", "[\"a\nb\"]", "[\"\x01\"]", "[\"\xC0\x80\"]", "[\"\xED\xA0\x80\"]",
        "[\"\xF4\x90\x80\x80\"]", "[\"\xE4\xB8\"]", "[\"\xF5\x80\x80\x80\"]", "[\"abc", "[true", "tru", "nulll",
        "[falsE]"}) {
    std::string expected, got;
    try {
      const nlohmann::json document = nlohmann::json::parse(text);
      // An accepted text leaves this marker, which the check for the prefix below turns into a
      // failure. That keeps valid JSON out of this table.
      expected = "parsed as " + document.dump();
    } catch (const std::exception& error) {
      expected = error.what();
    }
    try {
      (void)jsonTextToVariant(text);
    } catch (const std::exception& error) {
      got = error.what();
    }
    EXPECT_EQ(expected.rfind("parsed as ", 0), std::string::npos) << text;
    // The library's message includes the position and the token last read, so equality also pins
    // where reading stopped. Had the direct reader accepted the text, got would be empty and
    // differ.
    EXPECT_EQ(got, expected) << text;
  }
  // Nesting far deeper than a call stack holds is read without recursion.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Only the outermost kind is looked at, as sameValues and textsHoldTheirLength recurse once per
  // level, here 100000 deep.
  EXPECT_EQ(jsonKind(jsonTextToVariant(deep)), JsonKind::list);
}

// A long text of Chinese (three bytes a character) holds about its own size, not the room its bytes would take
// as characters, whether read from the engine's text or from a document; a short one and an ASCII one read the same
// either way.
TEST(LenientJsonTest, ALongTextKeepsNoUnusedRoom) {
  // One line is 47 bytes but 19 UTF-16 units. The loop stops at 22311 lines, 1048617 bytes for
  // 423909 units, so a buffer sized by bytes would leave over 600000 units unused, far above the
  // 4096 allowed below.
  std::string contract;
  while (contract.size() < (1u << 20)) contract += "第 1 条 承租人应当按期支付租金。\n";
  for (const std::string& content : {contract, std::string(1 << 20, 'a'), std::string("短文本")}) {
    const nlohmann::json document{{"content", content}};
    // The same content takes both routes, first from the dumped text, then from the document.
    for (const QVariant& value : {jsonTextToVariant(document.dump()), jsonToVariant(document)}) {
      const QString text = value.toMap().value(QStringLiteral("content")).toString();
      EXPECT_EQ(text, QString::fromStdString(content));
      EXPECT_LE(text.capacity() - text.size(), 4096) << content.size() << " bytes";
    }
  }
}

TEST(LenientJsonTest, KindsOfQtValues) {
  EXPECT_EQ(jsonKind(QVariant()), JsonKind::null);
  EXPECT_EQ(jsonKind(QVariant::fromValue(nullptr)), JsonKind::null);
  // A plain int counts as an integer too, though jsonToVariant itself yields only 64-bit types.
  EXPECT_EQ(jsonKind(QVariant(3)), JsonKind::integer);
  EXPECT_EQ(jsonKind(QVariant(QStringList{"a"})), JsonKind::list);
  EXPECT_EQ(jsonKind(QVariant(QVariantHash{{"a", 1}})), JsonKind::map);
  // A null QString is still a text, not a JSON null. Functions that treat an empty text as absent
  // have to test for it separately.
  EXPECT_EQ(jsonKind(QVariant(QString())), JsonKind::text);
  EXPECT_EQ(_asMap(QVariantHash{{"k", 1}}).value("k").toInt(), 1);
  EXPECT_TRUE(_asMap(QVariantList{1}).isEmpty());
}

TEST(LenientJsonTest, StringValue) {
  struct Case {
    QVariant value;
    QString expected;
  };
  // The fallback replaces null only, so an empty text stays empty. 1.0 keeps its ".0" and remains
  // distinct from the integer 1, and a map is written with sorted keys whatever order it was read
  // in.
  const Case cases[] = {
      {QVariant(), "fb"},
      {QVariant::fromValue(nullptr), "fb"},
      {QString(""), ""},
      {QString(" x "), " x "},
      {qlonglong(42), "42"},
      {qlonglong(-7), "-7"},
      {1.5, "1.5"},
      {1.0, "1.0"},
      {true, "true"},
      {false, "false"},
      {parsed(R"({"b":1,"a":[true,"x"]})"), R"({"a":[true,"x"],"b":1})"},
      {parsed(R"([1,"中"])"), QString::fromUtf8(R"([1,"中"])")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_stringValue(c.value, "fb"), c.expected) << compactJson(c.value).toStdString();
  }
}

TEST(LenientJsonTest, FirstValueSkipsOnlyNullAndTheEmptyText) {
  const QVariantMap map = parsedMap(R"({"n":null,"e":"","b":" ","f":false,"z":0,"l":[],"t":"x"})");
  struct Case {
    QStringList keys;
    QVariant expected;
  };
  // In the first case "missing" is not in the map, "n" is null and "e" is empty, so the blank text
  // of "b" wins. When all keys are passed over, the result is an invalid QVariant.
  const Case cases[] = {
      {{"missing", "n", "e", "b"}, QString(" ")},
      {{"n", "f"}, false},
      {{"e", "z"}, qlonglong(0)},
      {{"e", "l"}, QVariantList()},
      {{"n", "e"}, QVariant()},
      {{"t", "b"}, QString("x")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_firstValue(map, c.keys), c.expected) << c.keys.join(',').toStdString();
  }
  EXPECT_EQ(_firstString(map, {"n", "e"}), "");
  EXPECT_EQ(_firstString(map, {"z"}), "0");
  // The blank text is chosen before it is trimmed, so it ends the search and the result is none.
  EXPECT_EQ(_firstNullableString(map, {"b"}), std::nullopt) << "a blank text is the first usable value";
  EXPECT_EQ(_firstNullableString(map, {"e", "t"}), "x");
  // Trimming happens before the comparison with the allowed texts, so " running " matches, while
  // "Running" fails on case.
  EXPECT_EQ(_allowedString(parsedMap(R"({"s":" running "})"), {"s"}, {"pending", "running"}), "running");
  EXPECT_EQ(_allowedString(parsedMap(R"({"s":"Running"})"), {"s"}, {"pending", "running"}), std::nullopt);
}

TEST(LenientJsonTest, BoolValue) {
  struct Case {
    QVariant value;
    bool fallback;
    bool expected;
  };
  // Fallbacks are mostly set opposite to the expected result, so a value that was wrongly ignored
  // shows up. A list holding true is not unwrapped and gives the fallback.
  const Case cases[] = {
      {true, false, true},          {false, true, false},         {qlonglong(0), true, false},
      {qlonglong(-3), false, true}, {0.0, true, false},           {0.5, false, true},
      {QString(" TRUE "), false, true}, {QString("Yes"), false, true}, {QString("1"), false, true},
      {QString("No"), true, false}, {QString("0"), true, false},  {QString("false"), true, false},
      {QString("maybe"), true, true}, {QString("maybe"), false, false}, {QVariant(), true, true},
      {QVariantList{true}, false, false}, {QVariantMap(), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_boolValue(c.value, c.fallback), c.expected)
        << compactJson(c.value).toStdString() << " fallback " << c.fallback;
  }
}

TEST(LenientJsonTest, IntValue) {
  struct Case {
    QVariant value;
    std::optional<qint64> expected;
  };
  // Texts must be whole decimal integers after trimming, so "3.0" and "0x10" give none although
  // the real 1.9 is cut to 1. Values beyond qint64 give none and are not held at the limit.
  const Case cases[] = {
      {qlonglong(12), 12},
      {1.9, 1},
      {-1.9, -1},
      {QString("3"), 3},
      {QString(" -42 "), -42},
      {QString("+5"), 5},
      {QString("3.0"), std::nullopt},
      {QString("0x10"), std::nullopt},
      {QString("abc"), std::nullopt},
      {QString("99999999999999999999"), std::nullopt},
      {1e300, std::nullopt},
      {qulonglong(18446744073709551615ULL), std::nullopt},
      {true, std::nullopt},
      {QVariant(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_intValue(c.value), c.expected) << compactJson(c.value).toStdString();
  }
  // The empty text under "a" is skipped as absent, and the text "7" under "b" is then parsed.
  EXPECT_EQ(_firstInt(parsedMap(R"({"a":"","b":"7"})"), {"a", "b"}), 7);
}

TEST(LenientJsonTest, ErrorFlags) {
  struct Case {
    const char* payload;
    bool expected;
  };
  // The first usable key decides alone: "is_error" false hides a later "error" of "boom", while a
  // null "isError" and an empty "is_error" are passed over and "boom" counts. An empty list is
  // still an error, as lists are not inspected.
  const Case cases[] = {
      {R"({})", false},
      {R"({"is_error":true})", true},
      {R"({"is_error":"NO"})", false},
      {R"({"is_error":0})", false},
      {R"({"isError":1})", true},
      {R"({"error":"file not found"})", true},
      {R"({"error":"none"})", false},
      {R"({"error":" OK "})", false},
      {R"({"error":"Success"})", false},
      {R"({"error":"null"})", false},
      {R"({"error":"yes"})", true},
      {R"({"error":"0"})", false},
      {R"({"error":{"message":"x"}})", true},
      {R"({"error":[]})", true},
      {R"({"error":null})", false},
      {R"({"error":""})", false},
      {R"({"is_error":false,"error":"boom"})", false},
      {R"({"isError":null,"is_error":"","error":"boom"})", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_firstErrorBool(parsedMap(c.payload)), c.expected) << c.payload;
  }
}

TEST(LenientJsonTest, ToolResultText) {
  struct Case {
    const char* content;
    QString expected;
  };
  // One text part is enough to select the joined form, even when its text is empty: the bare "x"
  // in the list is no part and is dropped, giving "". Without a text part the whole list is
  // written as compact JSON.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"([{"type":"text","text":"a"},{"type":"image_blob_ref","blob_path":"/p.png"},{"type":"text","text":"b"}])",
       "a\nb"},
      {R"([{"type":"image_blob_ref","blob_path":"/p.png"}])", R"([{"blob_path":"/p.png","type":"image_blob_ref"}])"},
      {R"({"type":"image_blob_ref","blob_path":"/p.png"})", R"({"blob_path":"/p.png","type":"image_blob_ref"})"},
      {R"(["x",{"type":"text","text":""}])", ""},
      {R"(12)", "12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_toolResultText(parsed(c.content)), c.expected) << c.content;
  }
  // Null falls through to _stringValue, whose default fallback is the empty text.
  EXPECT_EQ(_toolResultText(QVariant()), "");
}

}  // namespace
}  // namespace dorvane
