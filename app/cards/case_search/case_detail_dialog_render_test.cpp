// The case dialog on screen: loading, failed, a loaded case with its sections and similar cases, a case without
// sections, and a tap on a similar case moving the dialog to it.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cards/case_search/case_detail_dialog_controller.h"
#include "common/completion.h"
#include "testing/card_test_services.h"
#include "testing/log_capture.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/unanswered_reply.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// The Completion is a by-value parameter, so the coroutine frame holds its own handle while it is
// suspended. The test resolves or fails the one left in the deque, and the waiting dialog
// continues with that answer.
template <typename T>
QCoro::Task<T> awaitShownCaseReply(Completion<T> reply) {
  co_return co_await reply;
}

// The order of the members matters: log and card are built from clock and dir, and screen comes
// after the services and reply deques, so it is destroyed before them.
struct ShownCaseDialog {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::LogCapture log{dir.path(), clock};
  testing::CardTestServices card{clock};
  CardServices& services = card.services;
  FakeFrameScheduler& frames = card.frames;
  std::deque<Completion<CaseDetailInfo>> details;
  std::deque<Completion<QList<SimilarCaseItem>>> similars;
  // Case ids in the order their details were requested, with a retry adding its id again. Requests
  // for similar cases are not noted here.
  QStringList asked;
  std::unique_ptr<RenderedScreen> screen;
  CaseDetailDialogController* controller = nullptr;

  // The body runs before any member is destroyed, so replies a test left open are dealt with while
  // the screen and the services still exist. The retry in the first test leaves such a reply
  // behind.
  ~ShownCaseDialog() {
    testing::failUnanswered(details, [](auto& reply) -> auto& { return reply; });
    testing::failUnanswered(similars, [](auto& reply) -> auto& { return reply; });
  }

  ShownCaseDialog(const QString& caseId, const QString& caseName) {
    screen = RenderedScreen::load(u"qrc:/Dorvane/cards/case_search/qml/CaseSearchDetailDialog.qml"_s,
                                  {.size = {1200, 800}, .properties = {{u"caseId"_s, caseId}, {u"caseName"_s, caseName}}});
    // After a failed load the controller stays null and no request is made, which is why the tests
    // assert isReady() before they touch the controller or index a reply.
    if (!screen->isReady()) return;
    controller = qobject_cast<CaseDetailDialogController*>(screen->find(u"caseDetailController"_s));
    // Each call adds a fresh reply, so details[0] answers the first detail request and details[1]
    // the next one. The source goes in before the services are set, so a load set off by them ends
    // up here and not at a backend. Both lambdas hold this, so the fixture must stay where it was
    // built.
    controller->setSource({[this](QString id) {
                             asked.append(id);
                             details.emplace_back();
                             return awaitShownCaseReply(details.back());
                           },
                           [this](QString) {
                             similars.emplace_back();
                             return awaitShownCaseReply(similars.back());
                           }});
    screen->root()->setProperty("services", QVariant::fromValue(static_cast<QObject*>(&services)));
    screen->waitForFrame();
  }
  // A missing item and a hidden one both give false, so a false result does not prove that the
  // item exists.
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    return item && item->isVisible();
  }
};

// Two sections, the second with an empty third text, so one picture shows a section both with and
// without it.
CaseDetailInfo renderedFullCase() {
  CaseDetailInfo detail;
  detail.caseId = u"(2023)沪01民终1234号"_s;
  detail.caseName = u"上海甲贸易有限公司诉乙物流有限公司运输合同纠纷案"_s;
  detail.courtName = u"上海市第一中级人民法院"_s;
  detail.judgeDate = u"2023-08-15"_s;
  detail.keyWords = {u"运输合同"_s, u"货物损失"_s, u"违约责任"_s};
  detail.sections = {
      {u"基本案情"_s, u"原告委托被告运输一批货物，货物在运输途中受损。原告请求被告赔偿货物损失及利息。"_s,
       u"承运人对运输途中的货损承担赔偿责任。"_s},
      {u"裁判理由"_s, u"承运人应当对运输过程中货物的毁损、灭失承担赔偿责任，但能证明属于不可抗力的除外。"_s, u""_s},
  };
  return detail;
}

// The second entry lacks a name, a court and key words, and the third has a long name, so sparse
// and overflowing cards are rendered next to an ordinary one.
QList<SimilarCaseItem> renderedSimilarCases() {
  return {{u"s-1"_s, u"丙公司诉丁公司运输合同纠纷案"_s, u"北京市朝阳区人民法院"_s, u"2022-03-01"_s, {u"运输合同"_s}},
          {u"s-2"_s, u""_s, u""_s, u"2021-11-20"_s, {}},
          {u"s-3"_s, u"戊公司诉己物流公司货物运输合同纠纷上诉案，涉及保价条款的效力与赔偿范围的认定"_s,
           u"广州市中级人民法院"_s, u"2020-06-30"_s, {u"保价"_s, u"赔偿范围"_s}}};
}

TEST(CaseDetailDialogRenderTest, LoadingThenFailedWithRetry) {
  ShownCaseDialog f(u"c-1"_s, u"甲诉乙"_s);
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_EQ(f.screen->text(u"detailDialogTitle"_s), u"甲诉乙"_s);
  EXPECT_EQ(f.screen->text(u"resultCardDetailLoadingMessage"_s), u"加载中..."_s);
  f.screen->save(u"cards"_s, u"case_dialog_loading"_s);

  f.details[0].fail(std::make_exception_ptr(std::runtime_error("timeout")));
  f.screen->waitForFrame();
  f.screen->save(u"cards"_s, u"case_dialog_failed"_s);
  EXPECT_TRUE(f.controller->failed());
  EXPECT_EQ(f.screen->text(u"resultCardDetailErrorMessage"_s), u"类案明细加载失败"_s);
  // The retry requests the same case again, taking asked from 1 to 2. Its reply stays open, so the
  // controller is still loading when the test ends.
  f.screen->click(u"resultCardDetailRetry"_s);
  EXPECT_EQ(f.asked.size(), 2);
  EXPECT_TRUE(f.controller->loading());
}

TEST(CaseDetailDialogRenderTest, ALoadedCaseWithSimilarCasesAndATapOnOne) {
  ShownCaseDialog f(u"c-1"_s, u"甲诉乙"_s);
  ASSERT_TRUE(f.screen->isReady());
  f.details[0].resolve(renderedFullCase());
  f.screen->waitForFrame();
  // Detail and similar cases are answered separately: the detail is in and the other reply is
  // still open, so the spinner has to show now and be gone after the next answer.
  EXPECT_TRUE(f.visible(u"similarCasesSpinner"_s));
  f.similars[0].resolve(renderedSimilarCases());
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"detailDialogTitle"_s), u"上海甲贸易有限公司诉乙物流有限公司运输合同纠纷案"_s);
  EXPECT_EQ(f.screen->text(u"caseDetailInfo"_s), u"上海市第一中级人民法院   |   (2023)沪01民终1234号   |   2023-08-15"_s);
  EXPECT_EQ(f.screen->findAll(u"caseDetailSection"_s).size(), 2);
  EXPECT_EQ(f.screen->findAll(u"similarCaseCard"_s).size(), 3);
  EXPECT_EQ(f.screen->item(u"similarCaseCard"_s)->width(), 320);
  EXPECT_FALSE(f.visible(u"similarCasesSpinner"_s));
  f.screen->save(u"cards"_s, u"case_dialog_loaded"_s);

  // Scrolled down on purpose: without this the final check for contentY 0 would pass even if
  // nothing reset the position.
  f.screen->item(u"caseDetailScroll"_s)->setProperty("contentY", 300);
  // Three cards share this object name. The click reaches the first, as the requested id s-1
  // shows.
  f.screen->click(u"similarCaseCard"_s);
  EXPECT_EQ(f.asked.last(), u"s-1"_s);
  f.screen->waitForFrame();
  // The title comes from the tapped card before the detail arrives: details[1] is still open at
  // this point.
  EXPECT_EQ(f.screen->text(u"detailDialogTitle"_s), u"丙公司诉丁公司运输合同纠纷案"_s);
  EXPECT_TRUE(f.controller->loading());
  // The reply repeats the first case's data, which is enough because the scroll position is the
  // one thing checked after it.
  f.details[1].resolve(renderedFullCase());
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->property(u"caseDetailScroll"_s, "contentY").toReal(), 0);
}

TEST(CaseDetailDialogRenderTest, ACaseWithoutSectionsStillShowsItsHeaderAndRecommendations) {
  ShownCaseDialog f(u"c-1"_s, u"甲诉乙"_s);
  ASSERT_TRUE(f.screen->isReady());
  CaseDetailInfo detail = renderedFullCase();
  detail.sections.clear();
  // A court name of one space counts as blank, so the header drops it with its separator and keeps
  // two parts, the case number and the date.
  detail.courtName = u" "_s;
  f.details[0].resolve(detail);
  f.similars[0].resolve(renderedSimilarCases());
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"caseDetailInfo"_s), u"(2023)沪01民终1234号   |   2023-08-15"_s);
  EXPECT_TRUE(f.visible(u"caseDetailNoSections"_s));
  EXPECT_EQ(f.screen->text(u"resultCardDetailEmptyMessage"_s), u"暂无详情数据"_s);
  EXPECT_TRUE(f.visible(u"similarCasesSection"_s));
  f.screen->save(u"cards"_s, u"case_dialog_no_sections"_s);
}

}  // namespace
}  // namespace dorvane
