// The law dialog on screen: loading, failed, a law without articles, the named article brought into view and
// marked, and a search with its counter and highlighted hits.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cards/provisions/law_content_dialog_controller.h"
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
using namespace std::chrono_literals;
using testing::RenderedScreen;

// The completion is taken by value, so the coroutine's frame holds its own copy for as long as it
// is suspended; the test answers through the one kept in `replies`.
QCoro::Task<LegalProvisionContent> awaitShownLawReply(Completion<LegalProvisionContent> reply) {
  co_return co_await reply;
}

// Loads the dialog from QML with a scripted fetch, so a test decides when a law arrives by
// resolving or failing an entry of `replies`. The order of the members matters: `clock` comes
// first because the log and the card services are built on it, and `screen` comes after `services`
// and `replies`, so it is destroyed before them. `controller` belongs to the loaded screen and is
// null when loading failed.
struct ShownLawDialog {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::LogCapture log{dir.path(), clock};
  testing::CardTestServices card{clock};
  CardServices& services = card.services;
  FakeFrameScheduler& frames = card.frames;
  std::deque<Completion<LegalProvisionContent>> replies;
  std::unique_ptr<RenderedScreen> screen;
  LawContentDialogController* controller = nullptr;

  // The body runs before the members are destroyed, so replies a test left open are dealt with
  // while the dialog and its controller still exist.
  ~ShownLawDialog() { testing::failUnanswered(replies, [](auto& reply) -> auto& { return reply; }); }

  // Returns early when the QML did not load, leaving `controller` null and `replies` empty, so a
  // test must assert isReady() before it touches either.
  ShownLawDialog(const QString& factId, const QString& factName, const QString& factOrder) {
    screen = RenderedScreen::load(
        u"qrc:/Dorvane/cards/provisions/qml/LegalProvisionContentDialog.qml"_s,
        {.size = {1200, 800},
         .properties = {{u"factId"_s, factId}, {u"factName"_s, factName}, {u"factOrder"_s, factOrder}}});
    if (!screen->isReady()) return;
    controller = qobject_cast<LawContentDialogController*>(screen->find(u"lawContentController"_s));
    // Installed before the services are set below, so the first load already goes through this
    // lambda; the tests rely on that when they use `replies[0]` straight after construction. A
    // further load, such as a retry, appends the next entry.
    controller->setFetch([this](QString) {
      replies.emplace_back();
      return awaitShownLawReply(replies.back());
    });
    // Wrapped as a plain QObject pointer, the form in which the QML property receives it.
    screen->root()->setProperty("services", QVariant::fromValue(static_cast<QObject*>(&services)));
    screen->waitForFrame();
  }
  // Gives false for a missing item as well as a hidden one, so an EXPECT_FALSE on it does not tell
  // the two apart.
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    return item && item->isVisible();
  }
  // The boxes of the articles in view, by their border colour.
  QList<QColor> boxBorders() const {
    QList<QColor> colours;
    for (QObject* box : screen->findAll(u"lawArticleBox"_s)) {
      // A rectangle's `border` is a grouped property, an object of its own, so the colour takes
      // two steps to read.
      colours.append(box->property("border").value<QObject*>()->property("color").value<QColor>());
    }
    return colours;
  }
};

// Builds a law whose articles are numbered from 1, so 第40条 sits at index 39. The implementation
// date is left empty on purpose of the layout, as a law may come without one.
LegalProvisionContent renderedLaw(int articles) {
  LegalProvisionContent law;
  law.factName = u"中华人民共和国合同法"_s;
  law.factLevel = u"法律"_s;
  law.state = u"已失效"_s;
  law.publishDepartment = u"全国人民代表大会"_s;
  law.publishDate = u"1999-03-15"_s;
  law.implementDate = u""_s;
  for (int i = 1; i <= articles; ++i) {
    // The number stands in the order and again in the content, so a search for 第2条 hits article 2
    // twice, once in either field.
    law.articles.append({u"第%1条"_s.arg(i),
                         u"当事人订立、履行合同，应当遵守法律、行政法规，尊重社会公德，不得扰乱社会经济秩序，"
                         u"损害社会公共利益。本条为第%1条的示例文字。"_s.arg(i)});
  }
  return law;
}

TEST(LawContentDialogRenderTest, LoadingThenFailedThenRetried) {
  ShownLawDialog f(u"f-1"_s, u"合同法"_s, u""_s);
  ASSERT_TRUE(f.screen->isReady());
  // Until a law arrives the title is the name the dialog was opened with.
  EXPECT_EQ(f.screen->text(u"detailDialogTitle"_s), u"合同法"_s);
  EXPECT_EQ(f.screen->text(u"resultCardDetailLoadingMessage"_s), u"加载中..."_s);
  EXPECT_EQ(f.screen->root()->findChild<QObject*>(u"lawSearchBar"_s), nullptr);  // no search without a law
  f.screen->save(u"cards"_s, u"law_dialog_loading"_s);

  f.replies[0].fail(std::make_exception_ptr(std::runtime_error("timeout")));
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"resultCardDetailErrorMessage"_s), u"法条全文加载失败"_s);
  f.screen->save(u"cards"_s, u"law_dialog_failed"_s);
  f.screen->click(u"resultCardDetailRetry"_s);
  // The retry calls the fetch again, which adds a second entry. It stays unanswered, so the
  // controller is still loading when the test ends and the entry is left to the destructor.
  EXPECT_EQ(f.replies.size(), 2u);
  EXPECT_TRUE(f.controller->loading());
}

TEST(LawContentDialogRenderTest, ALawWithoutArticles) {
  // The name is a single space and the resolved law has no name either, so both titles must fall
  // back to the general one. An article is named too, though there is none to locate.
  ShownLawDialog f(u"f-1"_s, u" "_s, u"第一条"_s);
  ASSERT_TRUE(f.screen->isReady());
  f.replies[0].resolve(LegalProvisionContent{});
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"detailDialogTitle"_s), u"法规全文"_s);
  EXPECT_EQ(f.screen->text(u"lawName"_s), u"法规全文"_s);
  EXPECT_EQ(f.screen->text(u"resultCardDetailEmptyMessage"_s), u"暂无条文内容"_s);
  const QList<QObject*> meta = f.screen->findAll(u"lawMetadataItem"_s);
  // The metadata row keeps its five items for an empty law, with a dash in place of a missing
  // value.
  ASSERT_EQ(meta.size(), 5);
  EXPECT_EQ(meta[0]->property("text").toString(), u"效力级别：-"_s);
  EXPECT_EQ(meta[4]->property("text").toString(), u"发布日期：-"_s);
  // The search bar depends on a law having arrived, not on its having articles.
  EXPECT_TRUE(f.visible(u"lawSearchBar"_s));
  f.screen->save(u"cards"_s, u"law_dialog_no_articles"_s);
}

TEST(LawContentDialogRenderTest, TheNamedArticleIsBroughtIntoViewAndMarked) {
  // The article is named in Chinese numerals while renderedLaw() writes 第40条 in digits, so
  // locating it at index 39 also shows that the two spellings are matched.
  ShownLawDialog f(u"f-1"_s, u"合同法"_s, u"第四十条"_s);
  ASSERT_TRUE(f.screen->isReady());
  f.replies[0].resolve(renderedLaw(60));
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"detailDialogTitle"_s), u"中华人民共和国合同法"_s);
  EXPECT_LT(f.screen->findAll(u"lawArticle"_s).size(), 40);  // only the rows in view (and its cache) exist

  f.clock.advance(300ms);  // the wait before locating, then the wait for the layout
  QObject* animation = f.screen->find(u"lawScrollAnimation"_s);
  ASSERT_NE(animation, nullptr);
  EXPECT_TRUE(animation->property("running").toBool());
  // complete() puts the animation at its end value at once, so the test need not wait for its
  // duration. The advance after it lets the steps that follow the scroll run.
  QMetaObject::invokeMethod(animation, "complete");
  f.clock.advance(300ms);
  f.screen->waitForFrame();
  EXPECT_EQ(f.controller->locatedIndex(), 39);
  QQuickItem* list = f.screen->item(u"lawArticleList"_s);
  QQuickItem* located = nullptr;
  // itemAtIndex() gives null for a row the list has not built, so the assertion below also shows
  // that the scroll reached the row.
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, located), Q_ARG(int, 39));
  ASSERT_NE(located, nullptr);
  const qreal top = located->mapToItem(list, QPointF(0, 0)).y();
  // The article's top rests 5% of the list's height below the list's top, give or take 2 pixels:
  // in a list 600 high that would be at 30.
  EXPECT_NEAR(top, 0.05 * list->height(), 2);
  EXPECT_TRUE(f.boxBorders().contains(QColor(u"#3F59FF"_s)));
  f.screen->save(u"cards"_s, u"law_dialog_located"_s);

  // The mark is temporary: after three more seconds on the clock no box in view may carry its
  // colour.
  f.clock.advance(3s);
  f.screen->waitForFrame();
  EXPECT_FALSE(f.boxBorders().contains(QColor(u"#3F59FF"_s)));
}

TEST(LawContentDialogRenderTest, SearchShowsTheCounterAndHighlights) {
  ShownLawDialog f(u"f-1"_s, u"合同法"_s, u""_s);
  ASSERT_TRUE(f.screen->isReady());
  f.replies[0].resolve(renderedLaw(8));
  f.screen->waitForFrame();
  EXPECT_FALSE(f.visible(u"lawSearchCounter"_s));
  EXPECT_EQ(f.screen->property(u"lawSearchField"_s, "placeholderText").toString(), u"搜索条文"_s);
  EXPECT_EQ(f.screen->item(u"lawSearchField"_s)->parentItem()->width(), 200);

  // The query has two hits, both in the article at index 1: its order, then its content. goNext()
  // moves from the first to the second.
  f.controller->setQuery(u"第2条"_s);
  f.controller->goNext();
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"lawSearchCounter"_s), u"2/2"_s);  // in the order of 第2条, then in its content
  EXPECT_TRUE(f.visible(u"lawSearchPrev"_s));
  EXPECT_TRUE(f.visible(u"lawSearchNext"_s));
  EXPECT_TRUE(f.boxBorders().contains(QColor(u"#FFD479"_s)));
  bool currentDrawn = false;
  for (QObject* text : f.screen->findAll(u"lawArticleContent"_s)) {
    // Looks for the ground colour of the current hit in the drawn rich text. It must turn up in an
    // article's content because hit 2 of 2 lies there. Case is ignored, as lawRunsHtml() writes
    // the colour in capitals.
    currentDrawn = currentDrawn || text->property("text").toString().contains(u"#ffb020"_s, Qt::CaseInsensitive);
  }
  EXPECT_TRUE(currentDrawn);
  f.screen->save(u"cards"_s, u"law_dialog_search"_s);

  // Next on the last hit wraps round to the first, and previous on the first wraps back to the
  // last.
  f.screen->click(u"lawSearchNext"_s);
  EXPECT_EQ(f.controller->counterText(), u"1/2"_s);
  f.screen->click(u"lawSearchPrev"_s);
  EXPECT_EQ(f.controller->counterText(), u"2/2"_s);
}

}  // namespace
}  // namespace dorvane
