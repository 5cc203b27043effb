/*
 * Loads the card panels into real QML windows, drives them with clicks and a test clock, checks
 * what they show and saves screenshots under "cards". Each test owns a PanelsTestServices whose
 * clipboard, desktop opener and messages record what the panels did. That object is declared
 * before the screen, so it is destroyed after the window that holds a pointer to it. Time moves
 * only where a test advances the clock, and a frame is awaited before reading a label or position
 * that has just changed. The popover tests also replace the hover's fetch, so each reply state can
 * be held still for its picture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "cards/panels/fact_code_hover.h"
#include "cards/result_card_parser.h"
#include "cards/result_card_variant.h"
#include "cards/panels/legal_consult_copy.h"
#include "cards/panels/panels_test_services.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::RenderedScreen;

// The line break inside the last code element is deliberate: an element over two lines must not
// become a chip. The first code element carries the citation that firstCitingHover looks for, and
// the marks wrap bold text in both its markdown and its tag form.
constexpr char kAnswer[] = R"(## 咨询结论

根据<code factname="中华人民共和国民法典" factcnorder="第五百八十五条">《民法典》第五百八十五条</code>，<mark>约定的违约金**过分高于**造成的损失的</mark>，当事人可以请求人民法院或者仲裁机构予以适当减少。

### 建议

1. 收集损失证据，<mark>并保留<b>书面</b>催告记录</mark>；
2. 参见 `第 3.2 条` 与 [裁判文书网](https://wenshu.court.gov.cn)；
3. <code factname="x">跨行
的代码</code>按普通代码显示。

> 本意见仅供参考。
)";

// A card's markdown in a white window of the given size, the text's column starting at `top`.
std::unique_ptr<RenderedScreen> renderCardMarkdown(testing::PanelsTestServices& s, const QString& text, QSize size,
                                                   int top) {
  // The three inputs are declared on the window and bound into the markdown item, because the
  // values are supplied from outside to the window. The services pointer is borrowed, so `s` must
  // outlive the returned screen.
  return RenderedScreen::loadQml(R"qml(
    import QtQuick
    import QtQuick.Controls
    import Dorvane
    ApplicationWindow {
      id: window
      property CardServices services
      property string text
      property int top
      visible: true
      color: "white"
      ResultCardMarkdown {
        objectName: "cardMarkdown"
        x: 24; y: window.top; width: 420
        services: window.services
        text: window.text
        textColor: "#344054"
        baseSize: 13
      }
    }
  )qml", {.size = size,
          .properties = {{"services", QVariant::fromValue(&s.services)}, {"text", text}, {"top", top}}});
}

// The hover of the first chip that cites an article.
FactCodeHover* firstCitingHover(RenderedScreen& screen) {
  // An ordinary code span is a chip too, so finding one by object name is not enough. Its hover
  // has to be valid() as well, which passes over the clause reference in kAnswer.
  for (QObject* chip : screen.findAll(QStringLiteral("factCodeChip"))) {
    auto* hover = qobject_cast<FactCodeHover*>(chip->property("hover").value<QObject*>());
    if (hover != nullptr && hover->valid()) return hover;
  }
  // Null when no chip qualifies; callers must check before they use the hover.
  return nullptr;
}

// What a successful fetch resolves to. Its name and article order repeat the attributes of the
// citation in kAnswer, so the popover shows the article that the chip cites.
const QVariantMap kSummary{{QStringLiteral("factName"), QStringLiteral("中华人民共和国民法典")},
                           {QStringLiteral("factCnOrder"), QStringLiteral("第五百八十五条")},
                           {QStringLiteral("content"),
                            QStringLiteral("当事人可以约定一方违约时应当根据违约情况向对方支付一定数额的违约金，也可以约定因违约产生的"
                                           "损失赔偿额的计算方法。约定的违约金低于造成的损失的，人民法院或者仲裁机构可以根据当事人"
                                           "的请求予以增加；约定的违约金过分高于造成的损失的，人民法院或者仲裁机构可以根据当事人的"
                                           "请求予以适当减少。")},
                           {QStringLiteral("state"), QStringLiteral("现行有效")},
                           {QStringLiteral("factLevel"), QStringLiteral("法律")},
                           {QStringLiteral("publishDepartment"), QStringLiteral("全国人民代表大会")},
                           {QStringLiteral("publishDate"), QStringLiteral("2020-05-28")},
                           {QStringLiteral("implementDate"), QStringLiteral("2021-01-01")}};

// How the replaced fetch ends: with kSummary, suspended at the gate, with an exception, or with an
// empty optional. The last two are kept apart because a failed request and an answer without data
// are separate popover states.
enum class Reply { Summary, Held, Failure, Nothing };

// Rests the pointer on the citing chip for half a second, the backend answering as asked.
FactCodeHover* restOnChip(testing::PanelsTestServices& s, RenderedScreen& screen, Reply reply,
                          testing::TaskGate& gate) {
  FactCodeHover* hover = firstCitingHover(screen);
  if (hover == nullptr) return nullptr;
  // The fetch must be in place before the pointer enters, or the hover could ask for its data
  // another way. The gate is captured by reference and has to outlive the hover. The captures live
  // in the lambda object and not in the coroutine frame, so that object must also outlive a
  // suspended run, which reads `reply` after the wait.
  hover->setFetch([reply, &gate](QString, QString) -> QCoro::Task<std::optional<QVariantMap>> {
    // Closing the gate here, just before passing it, suspends this run until the test opens it
    // again; the other replies leave the gate as it was.
    if (reply == Reply::Held) gate.close();
    co_await gate.pass();
    if (reply == Reply::Failure) throw std::runtime_error("失败");
    if (reply == Reply::Nothing) co_return std::nullopt;
    co_return kSummary;
  });
  hover->chipEntered();
  // Advancing by exactly the open delay is enough to open the popover; the frame that follows lets
  // the scene lay it out before it is measured.
  s.clock.advance(FactCodeHover::kOpenDelay);
  screen.waitForFrame();
  return hover;
}

TEST(CardPanelsRender, CardMarkdown) {
  testing::PanelsTestServices s;
  auto screen = renderCardMarkdown(s, QString::fromUtf8(kAnswer), {470, 520}, 16);
  ASSERT_TRUE(screen->isReady());
  // The citation and the code span; the code element over two lines is ordinary code.
  EXPECT_EQ(screen->findAll(QStringLiteral("factCodeChip")).size(), 2);
  screen->save(QStringLiteral("cards"), QStringLiteral("card_markdown"));
}

// One popover picture: `name` ends both the test's name and the image's, `top` is where the text
// column starts, and `opensUp` is the side expected of placement().
struct PopoverCase {
  const char* name;
  int top;
  Reply reply;
  bool opensUp;
};

class CardPopoverRender : public ::testing::TestWithParam<PopoverCase> {};

// Checks the popover in two ways: the side that placement() chooses for a chip rectangle, and the
// real item's position in the window. The gate is declared before the screen, so it still exists
// when the hover and its fetch are destroyed.
TEST_P(CardPopoverRender, Popover) {
  testing::PanelsTestServices s;
  testing::TaskGate gate;
  auto screen = renderCardMarkdown(s, QString::fromUtf8(kAnswer), {1000, 700}, GetParam().top);
  ASSERT_TRUE(screen->isReady());
  FactCodeHover* hover = restOnChip(s, *screen, GetParam().reply, gate);
  ASSERT_NE(hover, nullptr);
  ASSERT_TRUE(hover->isOpen());
  QQuickItem* popover = screen->item(QStringLiteral("factCodePopover"));
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isVisible());
  // This is the popover's own top left corner in window coordinates, so adding its height gives
  // the bottom edge compared with the window's 700 below.
  const QPointF chipTop = popover->mapToScene({0, 0});
  // The chip rectangle is written by hand near the first line of text, not read from the chip.
  // With top 16 it spans y 56 to 76, leaving 624 below it; with top 420 it spans 460 to 480,
  // leaving 220 below and 460 above, and the popover is expected to open upwards.
  EXPECT_EQ(hover->placement({24, double(GetParam().top) + 40, 100, 20}, {1000, 700}, popover->height())
                .value(QStringLiteral("opensUp"))
                .toBool(),
            GetParam().opensUp);
  // The popover lies wholly inside the window.
  EXPECT_GE(chipTop.y(), 0);
  EXPECT_LE(chipTop.y() + popover->height(), 700);
  screen->save(QStringLiteral("cards"), QStringLiteral("fact_popover_%1").arg(QString::fromUtf8(GetParam().name)));
  // In the loading case the fetch is still suspended up to this point, so the picture above shows
  // the waiting state; opening the gate releases it before the test's objects go.
  gate.open();
}

// Only the second case changes the side; the three reply states stay at top 16 so that they differ
// from the first in content alone.
INSTANTIATE_TEST_SUITE_P(CardPanelsRender, CardPopoverRender,
                         ::testing::Values(PopoverCase{"opening_down", 16, Reply::Summary, false},
                                           PopoverCase{"opening_up", 420, Reply::Summary, true},
                                           PopoverCase{"loading", 16, Reply::Held, false},
                                           PopoverCase{"failed", 16, Reply::Failure, false},
                                           PopoverCase{"no_data", 16, Reply::Nothing, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The detail is passed on as the raw variant, so the panel's own reading of it is part of what is
// tested.
std::unique_ptr<RenderedScreen> renderPanel(const QString& type, testing::PanelsTestServices& s, const QVariant& detail,
                                            QSize size = {440, 560}) {
  return RenderedScreen::load(type, {.size = size,
                                     .properties = {{"services", QVariant::fromValue(&s.services)},
                                                    {"detail", detail}}});
}

// Follows the copy label through its whole cycle. The clock is advanced by the same constant that
// times the label, so changing that duration does not break this test.
TEST(CardPanelsRender, LegalConsultLoadedAndCopied) {
  testing::PanelsTestServices s;
  auto screen = renderPanel(QStringLiteral("LegalConsultDetailPanel"), s,
                            QVariantMap{{QStringLiteral("content"), QString::fromUtf8(kAnswer)}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(QStringLiteral("legalConsultCopyLabel")), QStringLiteral("复制"));
  screen->save(QStringLiteral("cards"), QStringLiteral("legal_consult_loaded"));
  screen->click(QStringLiteral("legalConsultCopyButton"));
  screen->waitForFrame();
  EXPECT_EQ(screen->text(QStringLiteral("legalConsultCopyLabel")), QStringLiteral("已复制"));
  EXPECT_FALSE(s.clipboard.text().isEmpty());
  screen->save(QStringLiteral("cards"), QStringLiteral("legal_consult_copied"));
  s.clock.advance(LegalConsultCopy::kCopiedFor);
  screen->waitForFrame();
  EXPECT_EQ(screen->text(QStringLiteral("legalConsultCopyLabel")), QStringLiteral("复制"));
}

// The content key is present but holds an invalid variant, which must give the empty message just
// as a missing answer would.
TEST(CardPanelsRender, LegalConsultEmpty) {
  testing::PanelsTestServices s;
  auto screen = renderPanel(QStringLiteral("LegalConsultDetailPanel"), s, QVariantMap{{QStringLiteral("content"), QVariant()}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(QStringLiteral("resultCardDetailEmptyMessage")), QStringLiteral("暂无咨询内容"));
  screen->save(QStringLiteral("cards"), QStringLiteral("legal_consult_empty"));
}

// A legal consultation whose answer is a bare number, as a ShowCard call brings it to the sidebar's detail panel:
// the number shows and is copied as the call wrote it, never in a floating form ("12.0").
struct NumericAnswerCase {
  const char* name;
  // Pasted unquoted into the arguments, so the parser meets a JSON number and not a string.
  const char* content;  // JSON
  const char* shown;
  friend void PrintTo(const NumericAnswerCase& c, std::ostream* os) { *os << c.content; }
};

class LegalConsultNumericAnswer : public ::testing::TestWithParam<NumericAnswerCase> {};

// Runs the whole way from the tool call's argument text through the parser and resultCardToVariant
// to the panel, since a number could change its form at any of these steps. Shown and copied text
// are compared with the same expectation, so the two cannot drift apart.
TEST_P(LegalConsultNumericAnswer, ShowsAndCopiesTheNumberAsWritten) {
  testing::PanelsTestServices s;
  const QString arguments = QStringLiteral(R"({"card_type": "legal_consult", "title": "咨询", "detail": {"content": %1}})")
                                .arg(QString::fromUtf8(GetParam().content));
  const ResultCardDataPtr card = ResultCardParser::tryBuildFromToolCallEvent(
      {{QStringLiteral("toolName"), QStringLiteral("ShowCard")},
       {QStringLiteral("arguments"), arguments},
       {QStringLiteral("id"), QStringLiteral("call-1")}},
      QDateTime::currentDateTime());
  ASSERT_NE(card, nullptr);
  auto screen = RenderedScreen::load(QStringLiteral("ResultCardDetailPanel"),
                                     {.size = {440, 560},
                                      .properties = {{"services", QVariant::fromValue(&s.services)},
                                                     {"card", resultCardToVariant(card)}}});
  ASSERT_TRUE(screen->isReady());
  const QString shown = QString::fromUtf8(GetParam().shown);
  EXPECT_EQ(screen->property(QStringLiteral("legalConsultAnswer"), "text").toString(), shown);
  screen->click(QStringLiteral("legalConsultCopyButton"));
  EXPECT_EQ(s.clipboard.text(), shown);
}

// 3000000000 exceeds the 32-bit signed maximum of 2147483647, and its negative lies below the
// minimum, so narrowing to int anywhere on the way would show. 0.1 has no exact binary form and
// must still come out as the short text.
INSTANTIATE_TEST_SUITE_P(CardPanelsRender, LegalConsultNumericAnswer,
                         ::testing::Values(NumericAnswerCase{"small_whole", "12", "12"},
                                           NumericAnswerCase{"zero", "0", "0"},
                                           NumericAnswerCase{"negative", "-7", "-7"},
                                           NumericAnswerCase{"beyond_32_bits", "3000000000", "3000000000"},
                                           NumericAnswerCase{"beyond_32_bits_negative", "-3000000000", "-3000000000"},
                                           NumericAnswerCase{"fraction", "2.5", "2.5"},
                                           NumericAnswerCase{"tenth", "0.1", "0.1"},
                                           NumericAnswerCase{"negative_fraction", "-0.25", "-0.25"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives each test a working folder with one existing document, which the panels name by a path
// relative to that folder.
class WrittenRecordsRender : public ::testing::Test {
 protected:
  WrittenRecordsRender() {
    QDir(folder.path()).mkpath(QStringLiteral("输出"));
    // Opening for writing is only meant to create the file; it stays empty and is closed when the
    // constructor ends. EXPECT is used because the fatal ASSERT macros cannot be used in a
    // constructor.
    QFile file(QDir(folder.path()).filePath(QStringLiteral("输出/民事起诉状（张三诉李四买卖合同纠纷）.docx")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    s.setWorkingFolder(folder.path());
  }

  testing::PanelsTestServices s;
  QTemporaryDir folder;
};

TEST_F(WrittenRecordsRender, Loaded) {
  auto screen = renderPanel(QStringLiteral("WrittenRecordsDetailPanel"), s,
                            QVariantMap{{QStringLiteral("path"), QStringLiteral("输出/民事起诉状（张三诉李四买卖合同纠纷）.docx")}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(screen->item(QStringLiteral("writtenRecordsHint"))->isVisible());
  screen->save(QStringLiteral("cards"), QStringLiteral("written_records_loaded"));
  screen->click(QStringLiteral("writtenRecordsOpenButton"));
  // The click only starts the opening, so the recorded path has to be waited for. It must be the
  // absolute path, with the working folder put in front of the card's relative one.
  EXPECT_TRUE(testing::waitUntil([&] { return !s.opener.openedPaths.isEmpty(); }));
  EXPECT_EQ(s.opener.openedPaths.value(0),
            QDir(folder.path()).filePath(QStringLiteral("输出/民事起诉状（张三诉李四买卖合同纠纷）.docx")));
  screen->click(QStringLiteral("writtenRecordsFolderButton"));
  EXPECT_TRUE(testing::waitUntil([&] { return !s.opener.revealedPaths.isEmpty(); }));
}

// Here the path comes under "detail" instead of "path", and the panel has to find it there as
// well.
TEST_F(WrittenRecordsRender, MissingDocumentAndAFolderChange) {
  auto screen = renderPanel(QStringLiteral("WrittenRecordsDetailPanel"), s,
                            QVariantMap{{QStringLiteral("detail"), QStringLiteral("输出/答辩状.docx")}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(screen->item(QStringLiteral("writtenRecordsMissing"))->isVisible());
  screen->save(QStringLiteral("cards"), QStringLiteral("written_records_missing"));
  screen->click(QStringLiteral("writtenRecordsFileCard"));
  // Waiting for the message first gives the check below its meaning: before the click has been
  // handled, openedPaths would be empty in any case.
  EXPECT_TRUE(testing::waitUntil([&] { return !s.shownMessages.isEmpty(); }));
  EXPECT_EQ(s.shownMessages, QStringList{QStringLiteral("文件不存在或已被移动")});
  EXPECT_TRUE(s.opener.openedPaths.isEmpty());
  // The conversation on screen moves to another folder: the relative path follows it.
  QTemporaryDir other;
  s.setWorkingFolder(other.path());
  screen->waitForFrame();
  EXPECT_EQ(screen->text(QStringLiteral("writtenRecordsFilePath")),
            QDir(other.path()).filePath(QStringLiteral("输出/答辩状.docx")));
}

// A null path must give the empty message and not the missing-file state of the test above.
TEST_F(WrittenRecordsRender, Empty) {
  auto screen = renderPanel(QStringLiteral("WrittenRecordsDetailPanel"), s, QVariantMap{{QStringLiteral("detail"), QVariant()}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(QStringLiteral("resultCardDetailEmptyMessage")), QStringLiteral("暂无文书文件"));
  screen->save(QStringLiteral("cards"), QStringLiteral("written_records_empty"));
}

}  // namespace
}  // namespace dorvane
