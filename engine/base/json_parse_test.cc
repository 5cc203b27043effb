/*
 * Tests the JSON readers with fixed texts, and the full parse also against nlohmann's own parser.
 * The comparison test takes its reference from nlohmann::json::parse at run time, so its expected
 * values, error messages and number kinds are not written out by hand. Tables of cases cover the
 * nesting count, the top-level read and the mending of surrogate escapes, while generated bracket
 * runs probe the depth limit. No state passes between tests.
 */
#include "base/json_parse.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace borvik {
namespace {

// The kind of every value in document order, which a comparison of values leaves out (5 as signed or unsigned).
std::string Kinds(const nlohmann::json& value) {
  // One letter per value, counted up from 'a' by the library's type enum, so signed and unsigned
  // integers get different letters although both dump as 5.
  std::string kinds(1, static_cast<char>('a' + static_cast<int>(value.type())));
  for (const nlohmann::json& element : value) {
    // Iterating a scalar yields the scalar itself, so without this check the recursion would never
    // end.
    if (value.is_structured()) kinds += Kinds(element);
  }
  return kinds;
}

// Nested(2, '[', ']') gives "[[]]", a valid document exactly two levels deep.
std::string Nested(std::size_t levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonNestingTest, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool within;
  };
  const Case cases[] = {
      {"{}", 1, true},
      {"[[1]]", 1, false},
      {"[[1]]", 2, true},
      {R"({"a":{"b":[]}})", 3, true},
      {R"({"a":{"b":[]}})", 2, false},
      {R"(["[[[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[[", 1])", 1, true},
      {R"(["\\", [[1]]])", 2, false},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonNestingWithin(c.text, c.max_depth), c.within) << c.text;
  }
}

TEST(JsonParseTest, ParsesOrdinaryDocuments) {
  EXPECT_EQ(ParseJson(R"({"a":[1,{"b":2}]})")["a"][1]["b"], 2);
  // A depth equal to the limit is still accepted; 256 opening and 256 closing brackets dump as 512
  // bytes.
  EXPECT_EQ(ParseJson(Nested(kMaxJsonDepth, '[', ']')).dump().size(), 2 * kMaxJsonDepth);
}

// Whatever path a text takes, the value, or the error, is the library parser's own.
TEST(JsonParseTest, ReadsEveryTextAsTheLibrarysParserDoes) {
  const std::string big(1 << 20, 'x');
  // The list needs texts for both routes through ParseJson. An 18-digit number is read by
  // PlainReader, but a 19-digit one, a fraction, a surrogate pair or a byte order mark sends the
  // whole text to the library's reader.
  const std::string texts[] = {
      // values
      R"({"a":[1,-2,0,-0,true,false,null,"s",{},[]],"b":{"c":{"d":"e"}}})",
      " \t\r\n[ 1 , { \"k\" : \"v\" } ] \n",
      R"({"k":1,"k":2})",
      R"(["\"\\\/\b\f\n\r\t", "\u0000\u001f\u0041\u00e9\u4e2d\uFFFF", "Kündigung 合同 😀"])",
      R"(["\ud83d\ude00", "\uD834\uDD1E"])",
      R"([123456789012345678, -123456789012345678, 1234567890123456789, 12345678901234567890,
          18446744073709551616, -9223372036854775808, -9223372036854775809])",
      R"([1.5, -0.0, 1e3, 2E-2, 0.1])",
      R"({"big":")" + big + R"(\n)" + big + R"("})",
      "\xEF\xBB\xBF{\"bom\":1}",
      "\"\"", "0", "-7", "null",
      // errors
      "", " ", "[1,]", "{\"a\":1,}", "[01]", "[-]", "[1.]", "[tru]", "[nul]", "{\"a\" 1}", "{1:2}", "[1 2]",
      "[\"a\tb\"]", "[\"a\nb\"]", "[\"\\x\"]", "[\"\\u12\"]", "[\"\\uZZZZ\"]", "[\"\\ud800\"]", "[\"\\udc00x\"]",
      "[\"\xff\"]", "[\"\xc3\"]", "[\"\xc0\xaf\"]", "[\"\xed\xa0\x80\"]", "[\"\xf4\x90\x80\x80\"]",
      "[\"open", "{\"a\":1} x", "[1] [2]", "{\"a\":1", "[\"" + big,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    // Each side ends with either a value or a message, so comparing both also catches a text that
    // only one parser accepts.
    std::optional<nlohmann::json> expected;
    std::string expected_error;
    try {
      expected = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      expected_error = e.what();
    }
    std::optional<nlohmann::json> read;
    std::string error;
    try {
      read = ParseJson(text);
    } catch (const nlohmann::json::parse_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, expected_error);
    // This must be an ASSERT, because the lines below dereference `expected` whenever `read` holds
    // a value.
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (read) {
      EXPECT_EQ(read->dump(), expected->dump());
      EXPECT_EQ(Kinds(*read), Kinds(*expected));
    }
    EXPECT_EQ(ParseJson(text, false).is_discarded(), !expected.has_value());
  }
}

TEST(JsonParseTest, RefusesDeepDocumentsTheWayInvalidJsonFails) {
  // The nesting check returns at bracket 257 of the 200000, before any value exists whose
  // recursive handling could exhaust the stack.
  const std::string deep = Nested(200000, '[', ']');
  EXPECT_THROW(ParseJson(deep), nlohmann::json::parse_error);
  EXPECT_TRUE(ParseJson(deep, /*allow_exceptions=*/false).is_discarded());
  EXPECT_THROW(ParseJson(Nested(kMaxJsonDepth + 1, '[', ']')), nlohmann::json::parse_error);
  // This text passes the nesting check at depth 1 and fails in the parser, yet it must surface in
  // the same two ways as a text that is too deep.
  EXPECT_THROW(ParseJson("{"), nlohmann::json::parse_error);
  EXPECT_TRUE(ParseJson("{", false).is_discarded());
}

TEST(JsonTopLevelTest, KeepsTheOuterScalarsOfADocumentOfAnyDepth) {
  const std::string deep = Nested(200000, '[', ']');
  struct Case {
    std::string text;
    std::optional<nlohmann::json> members;
  };
  // The deep array inside an object comes back as null, but as the whole document it gives none.
  // Trailing text also gives none, even though the members had been collected by then.
  const Case cases[] = {
      {R"({"id":3,"jsonrpc":"2.0","result":)" + deep + "}",
       nlohmann::json{{"id", 3}, {"jsonrpc", "2.0"}, {"result", nullptr}}},
      {R"({"a":{"id":1},"b":[true],"c":false,"d":null,"e":1.5,"f":-2})",
       nlohmann::json{{"a", nullptr}, {"b", nullptr}, {"c", false}, {"d", nullptr}, {"e", 1.5}, {"f", -2}}},
      {"{}", nlohmann::json::object()},
      {deep, std::nullopt},
      {"3", std::nullopt},
      {R"("text")", std::nullopt},
      {R"({"id":3,)", std::nullopt},
      {R"({"id":3} trailing)", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseJsonTopLevel(c.text), c.members) << c.text.substr(0, 80);
  }
}

TEST(LoneSurrogateTest, OnlyLoneHalvesInStringsBecomeTheReplacementCharacter) {
  struct Case {
    std::string text;
    std::optional<std::string> mended;
  };
  // In the case with two high halves, the first is followed by another high half and is replaced;
  // the second pairs with the low half and stays.
  const Case cases[] = {
      {R"(["ab\ud800cd"])", R"(["ab\ufffdcd"])"},
      {R"(["\uDC00x"])", R"(["\ufffdx"])"},
      {R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},
      {R"(["x\ud83d"])", R"(["x\ufffd"])"},
      {R"(["\ud83d\ude00", "\u00e9\n"])", std::nullopt},   // a pair and ordinary escapes stay
      {R"(["\\ud800"])", std::nullopt},                      // an escaped backslash, then plain letters
      {R"({"\ud800": 1})", R"({"\ufffd": 1})"},              // keys are strings too
      {R"(["\ud80"])", std::nullopt},                         // no escape at all: the parser says so
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithLoneSurrogatesReplaced(c.text), c.mended) << c.text;
    if (c.mended) {
      EXPECT_FALSE(ParseJson(*c.mended, /*allow_exceptions=*/false).is_discarded()) << *c.mended;
    }
  }
  // Shows that the mending is needed: the same kind of escape, left as it is, makes the parser
  // refuse the document.
  EXPECT_TRUE(ParseJson(R"(["\ud800"])", /*allow_exceptions=*/false).is_discarded());
}

}  // namespace
}  // namespace borvik
