// The law dialog's state: loading and failing, the article the provision names brought into view and marked on
// the clock, and the search's counter and moves.
#include "cards/provisions/law_content_dialog_controller.h"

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
using namespace std::chrono_literals;

// Takes the completion by value, so the waiting coroutine holds its own handle; resolving the one
// kept in replies still wakes it.
QCoro::Task<LegalProvisionContent> awaitLawReply(Completion<LegalProvisionContent> reply) {
  co_return co_await reply;
}

// The department is a single space on purpose, to exercise the dash shown for blank metadata.
LegalProvisionContent scriptedLaw(QList<LegalArticle> articles) {
  LegalProvisionContent content;
  content.factName = u"中华人民共和国民法典"_s;
  content.factLevel = u"法律"_s;
  content.state = u"现行有效"_s;
  content.publishDepartment = u" "_s;
  content.publishDate = u"2020-05-28"_s;
  content.implementDate = u"2021-01-01"_s;
  content.articles = std::move(articles);
  return content;
}

// Fixture with a scripted backend: open() installs a fetch that records the asked id and waits on
// a new entry in replies. A test then resolves or fails that entry by index and moves the virtual
// clock or presents a frame by hand, so no step depends on real time.
class LawContentDialogControllerTest : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so the controller and services still exist
  // while pending replies are dealt with.
  ~LawContentDialogControllerTest() override {
    testing::failUnanswered(replies, [](auto& reply) -> auto& { return reply; });
  }

  // The inputs and services are set before componentComplete, which triggers the load. A second
  // call replaces the controller but keeps asked and replies, so their indexes run on across
  // calls.
  void open(const QString& factId, const QString& factName, const QString& factOrder) {
    controller = std::make_unique<LawContentDialogController>();
    controller->setFetch([this](QString id) {
      asked.append(id);
      replies.emplace_back();
      return awaitLawReply(replies.back());
    });
    controller->setFactId(factId);
    controller->setFactName(factName);
    controller->setFactOrder(factOrder);
    controller->setServices(&services);
    controller->componentComplete();
  }

  // Declaration order matters: the log and the services are built on the clock, and the controller
  // comes last so that it is destroyed first, while what it uses is still there.
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::LogCapture log{dir.path(), clock};
  testing::CardTestServices card{clock};
  CardServices& services = card.services;
  FakeFrameScheduler& frames = card.frames;
  QStringList asked;
  std::deque<Completion<LegalProvisionContent>> replies;
  std::unique_ptr<LawContentDialogController> controller;
};

TEST_F(LawContentDialogControllerTest, LocatesTheNamedArticleThenUnmarksItAfterThreeSeconds) {
  open(u" f-1 "_s, u"民法典"_s, u" 3 "_s);
  // The id is trimmed before it is asked for.
  EXPECT_EQ(asked, QStringList{u"f-1"_s});
  EXPECT_TRUE(controller->loading());
  QSignalSpy layouts(controller.get(), &LawContentDialogController::layoutArticleRequested);
  QSignalSpy scrolls(controller.get(), &LawContentDialogController::scrollToArticleRequested);
  replies[0].resolve(scriptedLaw({{u"第1条"_s, u"一"_s}, {u"第2条"_s, u"二"_s}, {u"第3条"_s, u"三"_s}}));
  EXPECT_FALSE(controller->loading());
  EXPECT_EQ(controller->title(), u"中华人民共和国民法典"_s);
  EXPECT_EQ(controller->articleCount(), 3);

  // Each pair of advances stops 1 ms short of a step and then reaches it: layout after 200 ms, the
  // scroll 100 ms later, the mark after another 300 ms and its removal 3000 ms after that.
  clock.advance(199ms);
  EXPECT_EQ(layouts.count(), 0);
  clock.advance(1ms);
  ASSERT_EQ(layouts.count(), 1);
  EXPECT_EQ(layouts[0][0].toInt(), 2);
  clock.advance(99ms);
  EXPECT_EQ(scrolls.count(), 0);
  clock.advance(1ms);
  ASSERT_EQ(scrolls.count(), 1);
  EXPECT_EQ(scrolls[0][0].toInt(), 2);
  EXPECT_DOUBLE_EQ(scrolls[0][1].toDouble(), 0.05);
  EXPECT_EQ(scrolls[0][2].toInt(), 300);
  EXPECT_EQ(controller->locatedIndex(), -1);  // marked once the scroll is done
  clock.advance(300ms);
  EXPECT_EQ(controller->locatedIndex(), 2);
  EXPECT_EQ(controller->articleModel().boxState(2), LawArticleListModel::LocatedBox);
  clock.advance(2999ms);
  EXPECT_EQ(controller->locatedIndex(), 2);
  clock.advance(1ms);
  EXPECT_EQ(controller->locatedIndex(), -1);
}

// 第3条 is in the law, but the cited paragraph has no number of its own and no article is written
// that way. Ten seconds is well beyond the waits of a locate.
TEST_F(LawContentDialogControllerTest, AnOrderThatNamesNoArticleLocatesNothing) {
  open(u"f-1"_s, u""_s, u"第三条第二款"_s);
  QSignalSpy layouts(controller.get(), &LawContentDialogController::layoutArticleRequested);
  replies[0].resolve(scriptedLaw({{u"第3条"_s, u"三"_s}}));
  clock.advance(10s);
  EXPECT_EQ(layouts.count(), 0);
  EXPECT_EQ(controller->locatedIndex(), -1);
}

TEST_F(LawContentDialogControllerTest, ClosingWhileLocatingStopsQuietly) {
  open(u"f-1"_s, u""_s, u"1"_s);
  replies[0].resolve(scriptedLaw({{u"第1条"_s, u"一"_s}}));
  // 250 ms is past the 200 ms locate delay and inside the 100 ms layout delay, so the controller
  // is destroyed while scrollToArticle is suspended.
  clock.advance(250ms);
  controller.reset();
  clock.advance(5s);
  // No timer may outlive the dialog, neither a wait nor the mark's.
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(LawContentDialogControllerTest, FailuresShowTheErrorStateAndRetryLoadsAgain) {
  open(u"  "_s, u"民法典"_s, u""_s);
  EXPECT_TRUE(controller->error());
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(log.contains(u"法条全文加载失败"_s));  // nothing asked, nothing logged

  open(u"f-1"_s, u"民法典"_s, u""_s);
  // The blank id above asked nothing, so the first reply belongs to this second dialog.
  replies[0].fail(std::make_exception_ptr(std::runtime_error("timeout")));
  EXPECT_TRUE(controller->error());
  EXPECT_FALSE(controller->loading());
  EXPECT_TRUE(log.contains(u"法条全文加载失败"_s));
  // A retry calls load() directly and asks again, which fills replies[1].
  controller->load();
  EXPECT_TRUE(controller->loading());
  EXPECT_FALSE(controller->error());
  // A law without articles still counts as content.
  replies[1].resolve(scriptedLaw({}));
  EXPECT_TRUE(controller->hasContent());
}

// A default-made reply has no name, so title() falls back to the trimmed given name while
// lawName() shows the fixed text.
TEST_F(LawContentDialogControllerTest, AReplyWithoutDataShowsTheFallbacks) {
  open(u"f-1"_s, u" 民法典 "_s, u"第1条"_s);
  replies[0].resolve(LegalProvisionContent{});
  EXPECT_TRUE(controller->hasContent());
  EXPECT_EQ(controller->title(), u"民法典"_s);
  EXPECT_EQ(controller->lawName(), u"法规全文"_s);
  EXPECT_EQ(controller->articleCount(), 0);
  const QVariantList metadata = controller->metadata();
  ASSERT_EQ(metadata.size(), 5);
  const QStringList labels{u"效力级别"_s, u"时效性"_s, u"发文机关"_s, u"实施日期"_s, u"发布日期"_s};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(metadata[i].toMap()["label"], labels[i]);
    EXPECT_EQ(metadata[i].toMap()["value"], u"-"_s);
  }
  // Long enough for a locate to have finished; 第1条 cannot be found in an empty list.
  clock.advance(1s);
  EXPECT_EQ(controller->locatedIndex(), -1);
  controller->setFactName(u"  "_s);
  EXPECT_EQ(controller->title(), u"法规全文"_s);
}

// Index 2 is the blank department. The implementation date, at 3, comes before the publication
// date, at 4.
TEST_F(LawContentDialogControllerTest, MetadataValuesShowDashesOnlyWhenBlank) {
  open(u"f-1"_s, u""_s, u""_s);
  replies[0].resolve(scriptedLaw({}));
  const QVariantList metadata = controller->metadata();
  EXPECT_EQ(metadata[0].toMap()["value"], u"法律"_s);
  EXPECT_EQ(metadata[2].toMap()["value"], u"-"_s);
  EXPECT_EQ(metadata[3].toMap()["value"], u"2021-01-01"_s);
  EXPECT_EQ(metadata[4].toMap()["value"], u"2020-05-28"_s);
}

TEST_F(LawContentDialogControllerTest, TheCounterWrapsAroundBothWays) {
  open(u"f-1"_s, u""_s, u""_s);
  // Three hits in two articles: two in the content of the first and one in the order of the third.
  replies[0].resolve(scriptedLaw({{u"第1条"_s, u"合同甲合同"_s}, {u"第2条"_s, u"无"_s}, {u"合同第3条"_s, u"丙"_s}}));
  // Layout requests are watched because they go out in the frame callback itself, while the scroll
  // request needs another 100 ms on the clock.
  QSignalSpy scrolls(controller.get(), &LawContentDialogController::layoutArticleRequested);
  controller->setQuery(u"合同"_s);
  EXPECT_EQ(controller->counterText(), u"1/3"_s);
  EXPECT_EQ(controller->articleModel().boxState(0), LawArticleListModel::MatchBox);
  frames.presentFrame();
  ASSERT_EQ(scrolls.count(), 1);  // after the frame, the view moves to the current hit
  EXPECT_EQ(scrolls[0][0].toInt(), 0);
  const QStringList forward{u"2/3"_s, u"3/3"_s, u"1/3"_s};
  // Three moves from the first of three hits pass the end and return to 1/3.
  for (const QString& expected : forward) {
    controller->goNext();
    EXPECT_EQ(controller->counterText(), expected);
  }
  // Going back from the first hit wraps to the last, which lies in article 2, so the box state
  // leaves article 0.
  controller->goPrev();
  EXPECT_EQ(controller->counterText(), u"3/3"_s);
  EXPECT_EQ(controller->articleModel().boxState(2), LawArticleListModel::MatchBox);
  EXPECT_EQ(controller->articleModel().boxState(0), LawArticleListModel::PlainBox);
  frames.presentFrame();
  clock.advance(100ms);
  // The last request is checked, as the callback looks up the current hit at frame time.
  EXPECT_EQ(scrolls.last()[0].toInt(), 2);
}

// A blank query finds nothing, and letter case is ignored: both law and CONTRACT hit "Contract
// LAW".
TEST_F(LawContentDialogControllerTest, QueriesThatFindNothing) {
  open(u"f-1"_s, u""_s, u""_s);
  replies[0].resolve(scriptedLaw({{u"第1条"_s, u"Contract LAW"_s}}));
  const struct {
    QString query;
    QString counter;
  } cases[] = {{u"   "_s, u"0/0"_s}, {u"不存在"_s, u"0/0"_s}, {u"law"_s, u"1/1"_s}, {u"CONTRACT"_s, u"1/1"_s}};
  for (const auto& c : cases) {
    controller->setQuery(c.query);
    EXPECT_EQ(controller->query(), c.query);  // kept as typed
    EXPECT_EQ(controller->counterText(), c.counter) << c.query.toStdString();
  }
  // The loop ended on a query with a hit, so this also shows that a blank query takes the
  // highlighting away. The moves must do nothing when there are no hits.
  controller->setQuery(u"   "_s);
  controller->goNext();
  controller->goPrev();
  EXPECT_EQ(controller->counterText(), u"0/0"_s);
  const QModelIndex row = controller->articleModel().index(0);
  EXPECT_FALSE(row.data(LawArticleListModel::ContentHtmlRole).toString().contains(u"span"_s));
}

// A keystroke redraws the rows whose hits changed, one by one; the list is never reset by the search.
TEST_F(LawContentDialogControllerTest, TheSearchChangesOnlyTheRowsWithHits) {
  open(u"f-1"_s, u""_s, u""_s);
  QList<LegalArticle> articles;
  // i % 10 == 3 picks rows 3, 13, 23, 33 and 43, one hit each, hence the counter 1/5.
  for (int i = 0; i < 50; ++i) articles.append({u"第%1条"_s.arg(i + 1), i % 10 == 3 ? u"违约责任"_s : u"其他"_s});
  replies[0].resolve(scriptedLaw(articles));
  LawArticleListModel& model = controller->articleModel();
  // The spies are made after the reply is resolved, so signals from loading the articles are not
  // counted.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  controller->setQuery(u"违约"_s);
  EXPECT_EQ(controller->counterText(), u"1/5"_s);
  QList<int> rows;
  // Reads the first row of each signal, so the expected list holds only if each changed row is
  // announced by its own signal.
  for (const auto& change : changes) rows.append(change[0].toModelIndex().row());
  EXPECT_EQ(rows, (QList<int>{3, 13, 23, 33, 43}));
  changes.clear();
  controller->goNext();
  rows.clear();
  for (const auto& change : changes) rows.append(change[0].toModelIndex().row());
  EXPECT_EQ(rows, (QList<int>{3, 13}));  // the old current hit's row and the new one's
  changes.clear();
  controller->setQuery(u"违约 "_s);  // the same trimmed query: the current hit goes back to the first
  EXPECT_EQ(controller->counterText(), u"1/5"_s);
  rows.clear();
  for (const auto& change : changes) rows.append(change[0].toModelIndex().row());
  // The hits are the same, so only the row losing the current hit, 13, and the row gaining it, 3,
  // are redrawn, not all five.
  EXPECT_EQ(rows, (QList<int>{3, 13}));
  EXPECT_EQ(resets.count(), 0);
  // Rows 3 and 13 both have a hit, but this colour belongs to the current one, so it may appear in
  // row 3 alone.
  const QString drawn = model.index(3).data(LawArticleListModel::ContentHtmlRole).toString();
  EXPECT_TRUE(drawn.contains(u"#FFB020"_s)) << drawn.toStdString();
  EXPECT_FALSE(model.index(13).data(LawArticleListModel::ContentHtmlRole).toString().contains(u"#FFB020"_s));
}

}  // namespace
}  // namespace dorvane
