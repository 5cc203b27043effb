// The case dialog's state: the detail and then the similar cases of the case on screen, failures and retry, and
// moves between cases whose replies arrive in any order.
#include "cards/case_search/case_detail_dialog_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/completion.h"
#include "testing/card_test_services.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/unanswered_reply.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// Takes the completion by value, so the coroutine holds its own handle and not a reference into
// the backend's list. The tests resolve the list's handle and expect this one to go on.
template <typename T>
QCoro::Task<T> awaitCaseReply(Completion<T> reply) {
  co_return co_await reply;
}

// The backend as the dialog sees it: every request waits until the test answers it.
struct ScriptedCaseBackend {
  struct Asked {
    QString caseId;
    Completion<CaseDetailInfo> detail;
  };
  struct AskedSimilar {
    QString caseId;
    Completion<QList<SimilarCaseItem>> similar;
  };
  std::vector<Asked> details;
  std::vector<AskedSimilar> similars;

  // Called before the lists are emptied or destroyed, while the waiting coroutines can still be
  // resumed.
  void failUnanswered() {
    testing::failUnanswered(details, [](Asked& a) -> Completion<CaseDetailInfo>& { return a.detail; });
    testing::failUnanswered(similars,
                            [](AskedSimilar& a) -> Completion<QList<SimilarCaseItem>>& { return a.similar; });
  }

  // The functions keep a pointer to this backend, so it must stay in place for as long as a dialog
  // may call them.
  CaseDetailDialogController::Source source() {
    return {[this](QString caseId) {
              // The entry is added as soon as the dialog asks, so an index in the list is the
              // order of asking.
              details.push_back({caseId, {}});
              return awaitCaseReply(details.back().detail);
            },
            [this](QString caseId) {
              similars.push_back({caseId, {}});
              return awaitCaseReply(similars.back().similar);
            }};
  }
};

CaseDetailInfo scriptedCase(const QString& id, const QString& name) {
  CaseDetailInfo detail;
  detail.caseId = id;
  detail.caseName = name;
  return detail;
}

class CaseDetailDialogControllerTest : public ::testing::Test {
 protected:
  // With room for sixteen entries, adding a request does not move the earlier ones, so a
  // completion stays in place while its resolution leads to further requests.
  CaseDetailDialogControllerTest() { backend.details.reserve(16), backend.similars.reserve(16); }
  // The body runs before the members are destroyed, so the controller and the log still exist when
  // the open requests fail.
  ~CaseDetailDialogControllerTest() override { backend.failUnanswered(); }

  // The source must be set before componentComplete, which loads at once: when open returns, a
  // non-blank identifier has already produced details[0].
  void open(const QString& caseId, const QString& caseName) {
    controller.setSource(backend.source());
    controller.setCaseId(caseId);
    controller.setCaseName(caseName);
    controller.setServices(&services);
    controller.componentComplete();
  }

  // The order of the members matters: the log needs the directory and the clock, the services need
  // the clock, and the controller comes after the backend so that it is destroyed first.
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::LogCapture log{dir.path(), clock};
  testing::CardTestServices card{clock};
  CardServices& services = card.services;
  FakeFrameScheduler& frames = card.frames;
  ScriptedCaseBackend backend;
  CaseDetailDialogController controller;
};

TEST_F(CaseDetailDialogControllerTest, LoadsTheCaseThenItsSimilarCases) {
  // The blanks around both texts check that start trims them.
  open(u" c-1 "_s, u" 甲诉乙 "_s);
  ASSERT_EQ(backend.details.size(), 1u);
  EXPECT_EQ(backend.details[0].caseId, u"c-1"_s);
  EXPECT_TRUE(controller.loading());
  EXPECT_EQ(controller.title(), u"甲诉乙"_s);
  EXPECT_TRUE(backend.similars.empty());  // only once the detail is in

  CaseDetailInfo detail = scriptedCase(u"c-1"_s, u"甲公司诉乙公司买卖合同纠纷"_s);
  detail.courtName = u"  "_s;
  detail.judgeDate = u"2023-05-06"_s;
  detail.keyWords = {u"买卖合同"_s};
  detail.sections = {{u"裁判要旨"_s, u"正文"_s, u"总结"_s}, {u"空"_s, u" "_s, u""_s}};
  // Resolving runs the waiting coroutine before it returns, so the new state can be checked on the
  // next line without an event loop.
  backend.details[0].detail.resolve(detail);
  EXPECT_FALSE(controller.loading());
  EXPECT_TRUE(controller.hasDetail());
  EXPECT_TRUE(controller.similarLoading());
  EXPECT_EQ(controller.title(), u"甲公司诉乙公司买卖合同纠纷"_s);
  EXPECT_EQ(controller.headerInfo(), u"c-1   |   2023-05-06"_s);  // the blank court is left out
  const QVariantList sections = controller.sections();
  ASSERT_EQ(sections.size(), 2);
  EXPECT_EQ(sections[1].toMap()["content"], QString());  // blank texts show nothing

  ASSERT_EQ(backend.similars.size(), 1u);
  EXPECT_EQ(backend.similars[0].caseId, u"c-1"_s);
  // The empty name makes displayName fall back to the placeholder.
  SimilarCaseItem similar{u"c-2"_s, u""_s, u"某法院"_s, u"2022-01-01"_s, {u"借款"_s}};
  backend.similars[0].similar.resolve({similar});
  EXPECT_FALSE(controller.similarLoading());
  const QVariantMap card = controller.similarCases().value(0).toMap();
  EXPECT_EQ(card["displayName"], u"未命名案例"_s);
  EXPECT_EQ(card["meta"], u"某法院   ·   2022-01-01"_s);
}

TEST_F(CaseDetailDialogControllerTest, AFailedDetailShowsTheFailureAndRetryLoadsAgain) {
  open(u"c-1"_s, u"甲诉乙"_s);
  backend.details[0].detail.fail(std::make_exception_ptr(std::runtime_error("timeout")));
  EXPECT_TRUE(controller.failed());
  EXPECT_FALSE(controller.loading());
  // A failed detail ends runLoad before the similar cases are asked for.
  EXPECT_TRUE(backend.similars.empty());
  EXPECT_TRUE(log.contains(u"类案明细加载失败"_s));
  EXPECT_EQ(controller.title(), u"甲诉乙"_s);

  controller.load();
  EXPECT_TRUE(controller.loading());
  EXPECT_FALSE(controller.failed());
  // The retry is a new request with its own entry, so the answer goes to index 1.
  ASSERT_EQ(backend.details.size(), 2u);
  backend.details[1].detail.resolve(scriptedCase(u"c-1"_s, u"甲诉乙案"_s));
  EXPECT_TRUE(controller.hasDetail());
}

TEST_F(CaseDetailDialogControllerTest, AFailedRecommendationOnlyLogs) {
  open(u"c-1"_s, u"甲诉乙"_s);
  backend.details[0].detail.resolve(scriptedCase(u"c-1"_s, u"甲诉乙"_s));
  // The detail is already in, so this failure must leave it showing and only end the similar
  // cases' loading.
  backend.similars[0].similar.fail(std::make_exception_ptr(std::runtime_error("down")));
  EXPECT_TRUE(controller.hasDetail());
  EXPECT_FALSE(controller.failed());
  EXPECT_FALSE(controller.similarLoading());
  EXPECT_TRUE(controller.similarCases().isEmpty());
  EXPECT_TRUE(log.contains(u"相似类案加载失败"_s));
}

TEST_F(CaseDetailDialogControllerTest, AnEmptyIdentifierFailsAtOnceUnderTheGivenName) {
  open(u"  "_s, u"甲诉乙"_s);
  EXPECT_TRUE(controller.failed());
  EXPECT_FALSE(controller.loading());
  EXPECT_EQ(controller.title(), u"甲诉乙"_s);
  // A retry cannot help here: load returns before it asks the backend, so the list of requests
  // stays empty.
  controller.load();
  EXPECT_TRUE(controller.failed());
  EXPECT_TRUE(backend.details.empty());
}

TEST_F(CaseDetailDialogControllerTest, AnEmptyReplyShowsTheFallbacks) {
  open(u"c-1"_s, u""_s);
  EXPECT_EQ(controller.title(), u"类案明细"_s);
  // A reply without any field still counts as a detail. With neither a loaded nor a given name,
  // the title falls to its fixed text, while the header uses the placeholder for an unnamed case.
  backend.details[0].detail.resolve(CaseDetailInfo{});
  EXPECT_TRUE(controller.hasDetail());
  EXPECT_EQ(controller.title(), u"类案明细"_s);
  EXPECT_EQ(controller.headerName(), u"未命名案例"_s);
  EXPECT_TRUE(controller.sections().isEmpty());
  EXPECT_EQ(controller.headerInfo(), QString());
}

TEST_F(CaseDetailDialogControllerTest, TheOwnCaseAndAnEmptyIdentifierOpenNothing) {
  open(u"c-1"_s, u"甲诉乙"_s);
  backend.details[0].detail.resolve(scriptedCase(u"c-1"_s, u"甲诉乙"_s));
  QSignalSpy scrolls(&controller, &CaseDetailDialogController::scrollToTopRequested);
  controller.openSimilar(u"c-1"_s, u"甲诉乙"_s);
  controller.openSimilar(u""_s, u"无名"_s);
  // The one request is that of the opening; a refused move raises neither the counter nor the
  // scroll signal.
  EXPECT_EQ(controller.requestCounter(), 1);
  EXPECT_EQ(backend.details.size(), 1u);
  EXPECT_EQ(scrolls.count(), 0);
  EXPECT_TRUE(controller.hasDetail());
}

// Moving to c-2 and then to c-3 before either answers: only c-3 shows, whichever reply comes last.
TEST_F(CaseDetailDialogControllerTest, OnlyTheLastCaseAskedForIsShown) {
  for (const bool newestFirst : {true, false}) {
    SCOPED_TRACE(newestFirst);
    // The first round finds nothing open. The second finds the request for c-3's similar cases
    // from the round before, which must be failed before its entry is discarded.
    backend.failUnanswered();
    backend = {};
    // The assignment replaced the lists, so the room for entries is reserved again.
    backend.details.reserve(16), backend.similars.reserve(16);
    CaseDetailDialogController dialog;
    dialog.setSource(backend.source());
    dialog.setCaseId(u"c-1"_s);
    dialog.setServices(&services);
    dialog.componentComplete();
    // This also sends the request for c-1's similar cases, which stays open as similars[0] until
    // both moves are done.
    backend.details[0].detail.resolve(scriptedCase(u"c-1"_s, u"一"_s));
    QSignalSpy scrolls(&dialog, &CaseDetailDialogController::scrollToTopRequested);
    dialog.openSimilar(u"c-2"_s, u"二"_s);
    EXPECT_TRUE(dialog.loading());
    EXPECT_EQ(dialog.title(), u"二"_s);
    dialog.openSimilar(u"c-3"_s, u"三"_s);
    EXPECT_EQ(scrolls.count(), 2);
    ASSERT_EQ(backend.details.size(), 3u);
    if (newestFirst) {
      // The counter stands at 3 after the opening and two moves. The reply for c-3 belongs to
      // request 3 and is applied; the one for c-2 belongs to request 2 and is dropped.
      backend.details[2].detail.resolve(scriptedCase(u"c-3"_s, u"三案"_s));
      backend.details[1].detail.resolve(scriptedCase(u"c-2"_s, u"二案"_s));
    } else {
      backend.details[1].detail.resolve(scriptedCase(u"c-2"_s, u"二案"_s));
      // The outdated reply must not end the loading of c-3 either.
      EXPECT_TRUE(dialog.loading());
      backend.details[2].detail.resolve(scriptedCase(u"c-3"_s, u"三案"_s));
    }
    EXPECT_EQ(dialog.title(), u"三案"_s);
    EXPECT_EQ(dialog.currentCaseId(), u"c-3"_s);
    // The first case's similar cases, still on the way, are dropped too.
    backend.similars[0].similar.resolve({SimilarCaseItem{u"x"_s, u"旧"_s, {}, {}, {}}});
    EXPECT_TRUE(dialog.similarCases().isEmpty());
    // c-2's dropped detail never led to a request for similar cases, so the last one is c-3's.
    EXPECT_EQ(backend.similars.back().caseId, u"c-3"_s);
  }
}

TEST_F(CaseDetailDialogControllerTest, RepliesAfterTheDialogClosedAreDropped) {
  auto dialog = std::make_unique<CaseDetailDialogController>();
  dialog->setSource(backend.source());
  dialog->setCaseId(u"c-1"_s);
  dialog->setServices(&services);
  dialog->componentComplete();
  // Destroys the controller while its coroutine still waits, which clears the guarded pointer in
  // runLoad.
  dialog.reset();
  backend.details[0].detail.resolve(scriptedCase(u"c-1"_s, u"一"_s));  // nothing to crash into
  // The coroutine ends at its first check after the detail, so it asks for no similar cases.
  EXPECT_TRUE(backend.similars.empty());
}

}  // namespace
}  // namespace dorvane
