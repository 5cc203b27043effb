/*
 * Runs SkillLoader::parse_yaml_frontmatter over a table of small texts and compares each resulting
 * tree with expected JSON. The table fixes the borders of the YAML subset as much as its features:
 * single quotes, numbers, flow maps and block scalars stay plain text, and lines that fit nowhere
 * are passed over without an error. A change in the parser that makes it closer to real YAML will
 * therefore fail some of these cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "extensions/skill_loader.h"

namespace borvik {
namespace {

struct ParseCase {
  const char* name;
  std::string yaml;
  const char* expected;  // compact JSON
};

class FrontMatterParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FrontMatterParserTest, ParsesToTree) {
  SkillLoader loader;
  // Both sides are compared as JSON values, so the order of keys and the spacing in `expected` do
  // not matter, but types do: "3" and 3 differ. The input is printed on failure because the trees
  // alone do not show its indentation.
  EXPECT_EQ(loader.parse_yaml_frontmatter(GetParam().yaml), nlohmann::json::parse(GetParam().expected))
      << GetParam().yaml;
}

// TabIndentsAsTwoSpaces shows how the indentation works: "b" at 2 opens the map under "a", the tab
// before "c" also counts as 2 and keeps it there, and "d" at 1 is less than 2, which closes the
// map and puts "d" in the root.
const ParseCase kCases[] = {
    {"Empty", "", R"({})"},
    {"Scalars", "name: pdf\ndescription: Reads PDFs", R"({"description":"Reads PDFs","name":"pdf"})"},
    {"DoubleQuotesAreStripped", "name: \"pdf tools\"", R"({"name":"pdf tools"})"},
    {"SingleQuotesStay", "name: 'pdf'", R"({"name":"'pdf'"})"},
    {"OneQuoteIsText", "name: \"", R"({"name":"\""})"},
    {"EverythingAfterTheFirstColon", "description: Extract text: tables and forms",
     R"({"description":"Extract text: tables and forms"})"},
    {"KeyKeepsInnerSpacesLosesTrailing", "my key  : v", R"({"my key":"v"})"},
    {"Booleans", "a: true\nb: false\nc: True\nd: yes\ne: \"true\"",
     R"({"a":true,"b":false,"c":"True","d":"yes","e":"true"})"},
    {"NumbersAndNullAreText", "n: 3\nz: null", R"({"n":"3","z":"null"})"},
    {"InlineList", "os: [darwin, \"linux\" ,  , win]", R"({"os":["darwin","linux","win"]})"},
    {"InlineListQuotesGiveNoProtection", "x: [\"a,b\"]", R"({"x":["a","b"]})"},
    {"EmptyInlineList", "x: []", R"({"x":[]})"},
    {"FlowMapIsText", "metadata: {\"sorvell\": {\"emoji\": \"x\"}}",
     R"({"metadata":"{\"sorvell\": {\"emoji\": \"x\"}}"})"},
    {"BlockListsEachToTheirKey", "tags:\n  - a\n  - b\nos:\n  - linux", R"({"os":["linux"],"tags":["a","b"]})"},
    {"NestedListsUnderRequires", "requires:\n  env:\n    - HOME\n  bins:\n    - jq\n    - rg",
     R"({"requires":{"bins":["jq","rg"],"env":["HOME"]}})"},
    {"NestedMaps", "metadata:\n  sorvell:\n    emoji: x\n    skillKey: k\nname: n",
     R"({"metadata":{"sorvell":{"emoji":"x","skillKey":"k"}},"name":"n"})"},
    {"TabIndentsAsTwoSpaces", "a:\n  b: 1\n\tc: 2\n d: 3", R"({"a":{"b":"1","c":"2"},"d":"3"})"},
    {"PendingKeyAtEndIsEmptyText", "a: 1\nb:", R"({"a":"1","b":""})"},
    {"PendingKeyFollowedBySameIndentIsEmptyText", "a:\nb: 1", R"({"a":"","b":"1"})"},
    {"BlankLinesKeepAKeyPending", "a:\n\n  \r\n  - x", R"({"a":["x"]})"},
    {"CarriageReturnsAreDropped", "name: pdf\r\nos:\r\n  - linux\r\n", R"({"name":"pdf","os":["linux"]})"},
    {"LaterKeyWins", "a: 1\na: 2", R"({"a":"2"})"},
    {"ListEntryWithoutListIsPassedOver", "- x\na: 1", R"({"a":"1"})"},
    {"ListEntriesJoinTheLastStoredList", "a: [x]\nb:\n  - y\n- z", R"({"a":["x"],"b":["y","z"]})"},
    {"ReplacedListIsNoLongerTheTarget", "a: [x]\na: text\n- y", R"({"a":"text"})"},
    {"InstallItemsAreMaps",
     "install:\n  - kind: brew\n    formula: jq\n  - kind: node\n    bins: [jq]\n    extract: true",
     R"({"install":[{"formula":"jq","kind":"brew"},{"bins":["jq"],"extract":true,"kind":"node"}]})"},
    {"FirstKeyOfAnItemIsAlwaysText", "install:\n  - extract: true", R"({"install":[{"extract":"true"}]})"},
    {"ItemKeyWithoutValueNeverPends", "install:\n  - bins:\n      - jq", R"({"install":[{}]})"},
    {"ColonWithoutBlankIsATextItem", "x:\n  - key:value", R"({"x":["key:value"]})"},
    {"QuotedItemIsUnquotedBeforeTheColonTest", "x:\n  - \"a: b\"", R"({"x":[{"a":"b"}]})"},
    {"ItemKeyMustBeAnIdentifier", "x:\n  - a b: c\n  - \"q\"", R"({"x":["a b: c","q"]})"},
    {"QuotedItemValue", "x:\n  - name: \"go\"", R"({"x":[{"name":"go"}]})"},
    {"DashAloneIsPassedOver", "x:\n  -\n  - a", R"({"x":["a"]})"},
    {"CommentWithoutColonIsPassedOver", "# a comment\nname: x", R"({"name":"x"})"},
    {"CommentWithColonIsAKey", "# note: x", R"({"# note":"x"})"},
    {"BlockScalarIsTextAndItsLinesArePassedOver", "description: |\n  first line\n  second\nname: n",
     R"({"description":"|","name":"n"})"},
    {"DeeperLineAfterItemAddsKeysToIt", "c:\n  - name: a\n    argMode: raw\n  - name: b",
     R"({"c":[{"argMode":"raw","name":"a"},{"name":"b"}]})"},
};

// The case name becomes part of the test's name, so GoogleTest needs it to be unique in the table
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FrontMatterParserTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace borvik
