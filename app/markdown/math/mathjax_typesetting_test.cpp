#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QImage>
#include <QQuickItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include "markdown/markdown_document.h"
#include "markdown/math_image.h"
#include "markdown/math_typesetter.h"
#include "markdown/mathjax_engine.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

constexpr std::chrono::seconds kTypesetBound{90};

MathTypesetter::State typesetNow(const QString& tex, bool display) {
  MathTypesetter& typesetter = MathTypesetter::shared();
  const int id = typesetter.request(tex, display);
  testing::waitUntil([&] { return typesetter.state(id) != MathTypesetter::State::Pending; }, kTypesetBound);
  return typesetter.state(id);
}

TEST(MathJaxTypesettingTest, FormulasBecomeStandaloneSvgs) {
  ASSERT_EQ(typesetNow(QStringLiteral("\\frac{a}{b} + \\alpha^2"), false), MathTypesetter::State::Typeset);
  MathTypesetter& typesetter = MathTypesetter::shared();
  const TypesetFormula f = typesetter.formula(typesetter.request(QStringLiteral("\\frac{a}{b} + \\alpha^2"), false));
  EXPECT_TRUE(f.svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(f.svg.contains("<path"));  // glyphs inside, no references to a font cache
  EXPECT_FALSE(f.svg.contains("<use"));
  EXPECT_GT(f.widthEm, 1.0);
  EXPECT_GT(f.heightEm, 1.0);  // a stacked fraction is taller than a line
  EXPECT_GT(f.depthEm, 0.2);   // and reaches below the baseline

  // Drawn in the text's colour.
  const QImage image = renderMath(f, 14, QColor(0xC0, 0, 0), mathPixelSize(f, 14), 0);
  int red = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) red += qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 150;
  }
  EXPECT_GT(red, 20);
}

TEST(MathJaxTypesettingTest, TexItRejectsIsRejected) {
  EXPECT_EQ(typesetNow(QStringLiteral("\\frac{a"), false), MathTypesetter::State::Rejected);
  EXPECT_EQ(typesetNow(QStringLiteral("\\nosuchmacro{x}"), true), MathTypesetter::State::Rejected);
  // The page goes on typesetting after a rejection.
  EXPECT_EQ(typesetNow(QStringLiteral("x_1"), false), MathTypesetter::State::Typeset);
}

TEST(MathJaxTypesettingTest, TexCannotEscapeIntoThePage) {
  // Quotes and script text in the TeX stay TeX: the page answers for this formula and goes on working.
  EXPECT_NE(typesetNow(QStringLiteral("\"); console.log(\"dorvane-math:{\\\"id\\\":0}\"); (\""), false),
            MathTypesetter::State::Pending);
  EXPECT_EQ(typesetNow(QStringLiteral("x_2"), false), MathTypesetter::State::Typeset);
}

TEST(MathJaxTypesettingTest, FormulasFollowEachOtherWithoutBackgroundTabDelays) {
  // A hidden page's timers fire at most once a second, and each formula passes several: about four seconds each.
  ASSERT_EQ(typesetNow(QStringLiteral("y"), false), MathTypesetter::State::Typeset);  // the page is up
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(typesetNow(QStringLiteral("y_{%1}").arg(i), false), MathTypesetter::State::Typeset);
  }
  EXPECT_LT(clock.elapsed(), 8000);
}

// The formulas of a long reply, asked for together, are typeset together: one at a time each paid MathJax's pauses
// between the steps of a typesetting, about a fifth of a second, and 2,000 of them took minutes. A formula the TeX
// reader refuses among them takes no other with it.
TEST(MathJaxTypesettingTest, FormulasAskedForTogetherAreTypesetTogether) {
  ASSERT_EQ(typesetNow(QStringLiteral("w"), false), MathTypesetter::State::Typeset);  // the page is up
  MathTypesetter& typesetter = MathTypesetter::shared();
  constexpr int kFormulas = 300;
  std::vector<int> ids;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < kFormulas; ++i) {
    const QString tex = i == 150 ? QStringLiteral("\\frac{a") : QStringLiteral("v_{%1} = \\frac{%1 r}{1 + d}").arg(i);
    ids.push_back(typesetter.request(tex, i % 10 == 9));
  }
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return std::none_of(ids.begin(), ids.end(),
                            [&](int id) { return typesetter.state(id) == MathTypesetter::State::Pending; });
      },
      kTypesetBound));
  EXPECT_LT(clock.elapsed(), 30000);
  for (int i = 0; i < kFormulas; ++i) {
    EXPECT_EQ(typesetter.state(ids[static_cast<size_t>(i)]),
              i == 150 ? MathTypesetter::State::Rejected : MathTypesetter::State::Typeset) << i;
  }
}

// A streamed reply's view asks for the formulas of every block it passes; the ones it draws last (what the reader
// sees, or a block drawn again) are typeset before the long stretch asked for earlier, not after all of it.
TEST(MathJaxTypesettingTest, TheFormulasAskedForLastAreTypesetFirst) {
  ASSERT_EQ(typesetNow(QStringLiteral("u"), false), MathTypesetter::State::Typeset);  // the page is up
  MathTypesetter& typesetter = MathTypesetter::shared();
  constexpr int kPassed = 400;
  std::vector<int> passed;
  for (int i = 0; i < kPassed; ++i) passed.push_back(typesetter.request(QStringLiteral("p_{%1} = q^{%1}").arg(i), false));
  const int drawnAgain = typesetter.request(QStringLiteral("p_{200} = q^{200}"), false);
  const int shown = typesetter.request(QStringLiteral("s = \\sqrt{t}"), false);
  const auto done = [&](int id) { return typesetter.state(id) != MathTypesetter::State::Pending; };
  ASSERT_TRUE(testing::waitUntil([&] { return done(shown) && done(drawnAgain); }, kTypesetBound));
  EXPECT_EQ(typesetter.state(shown), MathTypesetter::State::Typeset);
  EXPECT_GT(std::count_if(passed.begin(), passed.end(), [&](int id) { return !done(id); }), kPassed / 2);
  // The rest follow.
  ASSERT_TRUE(testing::waitUntil([&] { return std::all_of(passed.begin(), passed.end(), done); }, kTypesetBound));
}

// The first start of a new user: a home and XDG folders with nothing in them, nothing cached by an earlier run.
// The web engine reads where it keeps things when it starts, so this program runs again, as a new process, with them.
TEST(MathJaxTypesettingTest, FormulasAreTypesetOnTheFirstStartOfAFreshHome) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
  environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
  QProcess run;
  run.setProcessEnvironment(environment);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=MathJaxTypesettingTest.FormulasBecomeStandaloneSvgs")});
  ASSERT_TRUE(run.waitForFinished(static_cast<int>(std::chrono::milliseconds(kTypesetBound * 2).count())));
  const QString output = QString::fromUtf8(run.readAll());
  EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A page that loads and then never answers (a formula MathJax does not come back from): each batch is given up
// after its time limit, its formulas shown as refused, and the next batch goes instead of waiting for ever.
TEST(MathJaxTypesettingTest, ABatchThatNeverAnswersIsGivenUpAndTheNextGoes) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  QFile script(directory.filePath(QStringLiteral("MathJax.js")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(R"((function () {
  var config = window.MathJax;
  window.MathJax = {Hub: {Register: {StartupHook: function (name, callback) { callback(); }}, Queue: function () {}}};
  config.AuthorInit();
})();
)");
  script.close();
  testing::VirtualClock clock;
  MathTypesetter typesetter([&] { return std::make_unique<MathJaxEngine>(directory.path(), clock); });
  constexpr int kFormulas = 60;  // a batch and part of the next
  std::vector<int> ids;
  for (int i = 0; i < kFormulas; ++i) ids.push_back(typesetter.request(QStringLiteral("h_{%1}").arg(i), false));
  const auto pending = [&] {
    return std::count_if(ids.begin(), ids.end(),
                         [&](int id) { return typesetter.state(id) == MathTypesetter::State::Pending; });
  };
  const auto batchOnPage = [&] { return testing::waitUntil([&] { return clock.activeTimerCount() == 1; }, kTypesetBound); };

  ASSERT_TRUE(batchOnPage());
  clock.advance(MathJaxEngine::kBatchLimit - std::chrono::milliseconds(1));
  EXPECT_EQ(pending(), kFormulas);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(pending(), kFormulas - 50);
  // The newest were sent first; the first ten asked for wait in the next batch.
  for (int i = 10; i < kFormulas; ++i) EXPECT_EQ(typesetter.state(ids[static_cast<size_t>(i)]), MathTypesetter::State::Rejected) << i;

  ASSERT_TRUE(batchOnPage());
  clock.advance(MathJaxEngine::kBatchLimit);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(typesetter.state(ids[0]), MathTypesetter::State::Rejected);
}

// The first formula is asked for by a view building its rows; the profile that starts the web engine (a good part
// of a frame's time) is made after that turn, in one of its own, and the formulas asked for meanwhile wait for it.
TEST(MathJaxTypesettingTest, TheWebEngineStartsInATurnOfItsOwnAfterTheFirstAsker) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  QFile script(directory.filePath(QStringLiteral("MathJax.js")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("window.MathJax = {};\n");
  script.close();
  testing::VirtualClock clock;
  MathJaxEngine engine(directory.path(), clock);
  engine.start();
  engine.typeset(0, QStringLiteral("x"), false);
  EXPECT_TRUE(engine.findChildren<QWebEngineProfile*>().isEmpty()) << "made in the asker's turn";
  EXPECT_TRUE(engine.findChildren<QWebEnginePage*>().isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(engine.findChildren<QWebEngineProfile*>().size(), 1);
  EXPECT_EQ(engine.findChildren<QWebEnginePage*>().size(), 1);
}

// A reply's markdown in a column of 680 pixels on a white screen `height` pixels high.
std::unique_ptr<RenderedScreen> markdownScreen(const QString& markdown, int height) {
  return RenderedScreen::loadQml(R"qml(
    import QtQuick
    import Dorvane
    Rectangle {
      color: "white"
      property alias markdown: view.text
      MarkdownView { id: view; objectName: "view"; x: 20; y: 16; width: 680 }
    }
  )qml", {.size = {720, height}, .properties = {{"markdown", markdown}}});
}

TEST(MathJaxRenderTest, InlineAndDisplayFormulasAfterTypesetting) {
  const QString markdown = QStringLiteral(
      "勾股定理 $a^2 + b^2 = c^2$，分数 $\\frac{1}{2}$ 与希腊字母 $\\alpha, \\beta$ 都在行内。\n\n"
      "$$\\int_0^{\\infty} e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$$\n\n"
      "宽公式左右滚动：\n\n"
      "$$\\sum_{k=1}^{n} k = 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + "
      "20 + 21 + 22 + 23 + 24 + 25 + 26 + 27 + 28 = \\frac{n(n+1)}{2}$$\n\n"
      "写错的公式 $\\frac{a$ 显示原文。");
  auto screen = markdownScreen(markdown, 420);
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const QList<QObject*> formulas = screen->findAll("markdownMathFormula");
        if (formulas.size() != 2) return false;
        for (QObject* f : formulas) {
          if (f->property("status").toString() != u"typeset") return false;
        }
        // The answers of one batch come one by one, in no order the test may count on.
        return screen->text("markdownText").count(QStringLiteral("<img")) == 3;
      },
      kTypesetBound));
  const QList<QObject*> formulas = screen->findAll("markdownMathFormula");
  auto* wide = qobject_cast<QQuickItem*>(formulas[1]);
  EXPECT_GT(wide->implicitWidth(), 680);  // wider than the column: its box scrolls
  auto* centred = qobject_cast<QQuickItem*>(formulas[0]);
  EXPECT_NEAR(centred->x() + centred->width() / 2, 340, 2);
  // The rejected formula keeps its source in the inline-code style; the others became pictures.
  const QList<QObject*> texts = screen->findAll("markdownText");
  EXPECT_TRUE(texts.last()->property("text").toString().contains(QStringLiteral("$\\frac{a$")));
  EXPECT_EQ(texts.first()->property("text").toString().count(QStringLiteral("<img")), 3);
  screen->waitForFrame();
  screen->save("markdown", "math_typeset");
}

// A reply that names prices beside real formulas: the prices stay text with their dollar signs and spaces, and only
// the formulas are typeset.
TEST(MathJaxRenderTest, DollarAmountsStayTextBesideFormulas) {
  const QString markdown = QStringLiteral(
      "The lease costs $5 and $10 a day; the deposit is $5–$10 and \\$20 is the fee. The math is $a+b$.\n\n"
      "租金每天 $5，押金 $200。面积为 $\\pi r^2$。\n\n"
      "$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$");
  auto screen = markdownScreen(markdown, 220);
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const QList<QObject*> formulas = screen->findAll("markdownMathFormula");
        if (formulas.size() != 1 || formulas[0]->property("status").toString() != u"typeset") return false;
        const QList<QObject*> texts = screen->findAll("markdownText");
        return texts.size() == 2 && texts[0]->property("text").toString().count(QStringLiteral("<img")) == 1 &&
               texts[1]->property("text").toString().count(QStringLiteral("<img")) == 1;
      },
      kTypesetBound));
  const QList<QObject*> texts = screen->findAll("markdownText");
  const QString english = texts[0]->property("text").toString();
  EXPECT_TRUE(english.contains(QStringLiteral("costs $5 and $10 a day"))) << english.toStdString();
  EXPECT_TRUE(english.contains(QStringLiteral("$5–$10 and $20 is the fee"))) << english.toStdString();
  const QString chinese = texts[1]->property("text").toString();
  EXPECT_TRUE(chinese.contains(QStringLiteral("租金每天 $5，押金 $200。"))) << chinese.toStdString();
  screen->waitForFrame();
  screen->save("markdown", "math_dollar_amounts");
}

}  // namespace
}  // namespace dorvane
