/*
 * Checks that ContentMemo runs its maker again only when the role or content changes, and that a
 * copied message hands out the same memo object as its original. The maker numbers its texts, so
 * each returned text shows how often it has run.
 */
#include "model/content_memo.h"

#include <gtest/gtest.h>

#include "model/message.h"

namespace borvik {
namespace {

TEST(ContentMemoTest, TextIsMadeAgainOnlyWhenRoleOrContentChange) {
  ContentMemo memo;
  int made = 0;
  auto make = [&made] { return "text " + std::to_string(++made); };
  std::vector<ContentBlock> content{TextBlock{"a"}, ToolUseBlock{"id", "Read", {{"p", 1}}}};
  EXPECT_EQ(*memo.Get("user", content, make), "text 1");
  EXPECT_EQ(*memo.Get("user", content, make), "text 1");

  struct Change {
    const char* name;
    std::function<void(std::string&, std::vector<ContentBlock>&)> apply;
  };
  const Change changes[] = {
      {"block added", [](auto&, auto& c) { c.push_back(TextBlock{"b"}); }},
      {"tool input", [](auto&, auto& c) { std::get<ToolUseBlock>(c[1]).input["p"] = 2; }},
      {"text in place", [](auto&, auto& c) { std::get<TextBlock>(c[0]).text += "!"; }},
      {"block kind", [](auto&, auto& c) { c[0] = ThinkingBlock{"a!"}; }},
      {"role", [](auto& r, auto&) { r = "assistant"; }},
  };
  std::string role = "user";
  // The cases run in order on the same role and content, so each builds on the last: "text in
  // place" turns "a" into "a!", and "block kind" keeps those letters so that only the kind
  // differs.
  for (const auto& change : changes) {
    const int before = made;
    change.apply(role, content);
    EXPECT_EQ(*memo.Get(role, content, make), "text " + std::to_string(before + 1)) << change.name;
    EXPECT_EQ(*memo.Get(role, content, make), "text " + std::to_string(before + 1)) << change.name;
  }
}

TEST(ContentMemoTest, CopiesOfAMessageShareItsMemo) {
  UserMessage original("hello");
  UserMessage copy = original;
  AssistantMessage other("hello");
  EXPECT_EQ(&original.request_text(), &copy.request_text());
  EXPECT_NE(&original.request_text(), &other.request_text());
}

}  // namespace
}  // namespace borvik
