// What the case holders derive from the list: the selected case, the sessions that belong to cases, the load state.
#include "cases/case_holders.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The id doubles as the name, and the fields not set here keep their defaults; the tests look only
// at ids and sessions.
CaseInfo caseWith(const QString& id, QStringList sessions = {}) {
  return CaseInfo{.id = id, .name = id, .sessionIds = std::move(sessions)};
}

TEST(CaseHoldersTest, SelectedCaseIsTheListedCaseWithTheSelectedId) {
  struct Case {
    const char* what;
    std::optional<QString> selected;
    bool loaded;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"nothing selected", std::nullopt, true, std::nullopt},
      {"a listed case", QString("b"), true, QString("b")},
      {"a deleted case", QString("gone"), true, std::nullopt},
      {"an empty id", QString(""), true, std::nullopt},
      {"the list not loaded yet", QString("b"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    CaseHolders holders;
    // Without this call the list stays empty, so the selected b is not found in the last row,
    // although the selection itself is kept.
    if (c.loaded) holders.setCases({caseWith("a"), caseWith("b")});
    holders.setSelectedCaseId(c.selected);
    const std::optional<CaseInfo> found = holders.selectedCase();
    // The case is reduced to its id so that the table can name what it expects.
    EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.expected) << c.what;
  }
}

TEST(CaseHoldersTest, SelectedCaseFollowsADeletion) {
  CaseHolders holders;
  holders.setCases({caseWith("a"), caseWith("b")});
  holders.setSelectedCaseId(QString("a"));
  ASSERT_TRUE(holders.selectedCase());
  // The selection still holds a; only the lookup fails now that the new list lacks it.
  holders.setCases({caseWith("b")});
  EXPECT_EQ(holders.selectedCase(), std::nullopt);
}

TEST(CaseHoldersTest, CaseSessionIdsAreTheStoredFormsWithoutBlankOnes) {
  CaseHolders holders;
  // Six ids go in: two are blank and s2 occurs twice, so three remain, with the spaces around s1
  // kept.
  holders.setCases({caseWith("a", {" s1 ", "s2", "", "  "}), caseWith("b", {"s2", "s3"})});
  EXPECT_EQ(holders.caseSessionIds(), (QSet<QString>{" s1 ", "s2", "s3"}));
}

TEST(CaseHoldersTest, CaseHoldingSessionIsTheFirstInListOrderByExactId) {
  CaseHolders holders;
  holders.setCases({caseWith("a", {"s1"}), caseWith("b", {"s2", "s1"})});
  struct Case {
    const char* session;
    std::optional<QString> expected;
  };
  // s1 is in both cases and the earlier one wins; the leading space in " s2" prevents a match,
  // since the lookup does not trim.
  const Case cases[] = {{"s1", QString("a")}, {"s2", QString("b")}, {" s2", std::nullopt}, {"s9", std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<CaseInfo> found = holders.caseHoldingSession(c.session);
    EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.expected) << c.session;
  }
}

TEST(CaseHoldersTest, LoadStateMovesFromLoadingToLoadedOrFailedAndNotifiesOnce) {
  CaseHolders holders;
  // The spy is attached before the first change, so the counts below are running totals.
  QSignalSpy changed(&holders, &CaseHolders::casesChanged);
  EXPECT_EQ(holders.loadState(), CasesLoadState::Loading);
  EXPECT_FALSE(holders.hasList());

  holders.setLoadFailed("disk I/O error");
  EXPECT_EQ(holders.loadState(), CasesLoadState::Failed);
  EXPECT_EQ(holders.loadError(), "disk I/O error");
  EXPECT_FALSE(holders.hasList());
  EXPECT_TRUE(holders.cases().isEmpty());
  EXPECT_EQ(changed.count(), 1);

  // The list was empty before as well, but the move from failed to loaded is a change and
  // notifies.
  holders.setCases({});
  EXPECT_TRUE(holders.hasList()) << "an empty list is a loaded list";
  EXPECT_EQ(holders.loadError(), "");
  EXPECT_EQ(changed.count(), 2);
  holders.setCases({});
  EXPECT_EQ(changed.count(), 2) << "the same list again";

  holders.setCases({caseWith("a")});
  // The failure is ignored, so the third notice comes from the list set just above.
  holders.setLoadFailed("later failure");
  EXPECT_TRUE(holders.hasList()) << "a loaded list stays";
  EXPECT_EQ(holders.cases().size(), 1);
  EXPECT_EQ(changed.count(), 3);
}

TEST(CaseHoldersTest, ExpandedIdsNotifyOnlyOnChange) {
  CaseHolders holders;
  QSignalSpy changed(&holders, &CaseHolders::expandedCaseIdsChanged);
  holders.setExpandedCaseIds({"a"});
  // The repeated set is dropped, which leaves two notices for three calls.
  holders.setExpandedCaseIds({"a"});
  holders.setExpandedCaseIds({"a", "b"});
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(holders.expandedCaseIds(), (QSet<QString>{"a", "b"}));
}

}  // namespace
}  // namespace dorvane
