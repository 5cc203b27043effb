// The case of the conversation on screen: a draft follows the selected case, a session its case, anything else none.
#include "chat/core/held_chat_case_context.h"

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "chat/core/chat_holders.h"

namespace dorvane {
namespace {

// Each row gets its own holders, so no row sees what an earlier one stored. The context is built
// without a session list, as this lookup needs none.
TEST(HeldChatCaseContextTest, CurrentSessionCaseByTheTrimmedSessionKey) {
  struct Case {
    const char* key;
    std::optional<QString> selected;
    std::optional<QString> expected;
  };
  // The empty key counts as a draft and follows the selection, but "__draft__:x" does not: its
  // suffix is no number and no case lists it as a session, so it gives none with b selected.
  const Case cases[] = {
      {"__draft__", QString("b"), QString("b")},
      {"__draft__:3", QString("b"), QString("b")},
      {" __draft__:12 ", QString("b"), QString("b")},
      {"", QString("a"), QString("a")},
      {"__draft__:3", std::nullopt, std::nullopt},
      {"__draft__:3", QString("gone"), std::nullopt},
      {"s1", QString("b"), QString("a")},
      {"  s2 ", std::nullopt, QString("b")},
      {"s9", QString("b"), std::nullopt},
      {"__draft__:x", QString("b"), std::nullopt},
  };
  for (const Case& c : cases) {
    CaseHolders holders;
    ChatHolders chat;
    // The id s1 stands in both cases. The first case in the list wins, so the key s1 gives a even
    // while b is selected.
    holders.setCases({CaseInfo{.id = "a", .name = "甲", .sessionIds = {"s1"}},
                      CaseInfo{.id = "b", .name = "乙", .sessionIds = {"s2", "s1"}}});
    holders.setSelectedCaseId(c.selected);
    chat.setSessionKey(QString::fromUtf8(c.key));
    const HeldChatCaseContext context(holders, chat);
    const std::optional<CaseInfo> found = context.currentSessionCase();
    EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.expected) << "key '" << c.key << "'";
  }
}

}  // namespace
}  // namespace dorvane
