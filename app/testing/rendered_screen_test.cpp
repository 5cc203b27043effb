#include "testing/rendered_screen.h"

#include <QFontDatabase>
#include <QImage>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace dorvane::testing {
namespace {

// Two lines of text on white; the second line's text comes from a context object, as a screen's services do.
constexpr char kTextScreen[] = R"(
import QtQuick
Rectangle {
  color: "white"
  Column {
    anchors.centerIn: parent
    Text { objectName: "title"; text: "法律助理"; font.pixelSize: 40; color: "black" }
    Text { objectName: "subtitle"; text: source.text; font.pixelSize: 24; color: "black" }
    Rectangle {
      objectName: "button"; width: 120; height: 40; color: "#2060c0"
      property int clicks: 0
      MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }
    }
  }
}
)";

// Counts the pixels that are not (nearly) white.
int inkedPixels(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  int inked = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) inked += qGray(line[x]) < 200 ? 1 : 0;
  }
  return inked;
}

std::unique_ptr<RenderedScreen> renderText(const QString& text) {
  const QByteArray qml = "import QtQuick\nRectangle { color: 'white'; Text { x: 10; y: 10; font.pixelSize: 48; "
                         "color: 'black'; text: '" + text.toUtf8() + "' } }";
  return RenderedScreen::loadQml(qml, {.size = {240, 80}});
}

TEST(RenderedScreenTest, FindsPartsReadsTextsClicksAndSaves) {
  QQmlPropertyMap source;
  source.insert(QStringLiteral("text"), QStringLiteral("案件与对话"));
  auto screen = RenderedScreen::loadQml(kTextScreen, {.size = {400, 300}, .contextObjects = {{"source", &source}}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->window()->size(), QSize(400, 300));
  EXPECT_EQ(screen->text("title"), QStringLiteral("法律助理"));
  EXPECT_EQ(screen->text("subtitle"), QStringLiteral("案件与对话"));

  screen->click("button");
  EXPECT_EQ(screen->property("button", "clicks").toInt(), 1);

  const QString path = screen->save("testing", "text_screen");
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(path, RenderedScreen::screensDir() + QStringLiteral("/testing/text_screen.png"));
  const QImage saved(path);
  EXPECT_EQ(saved.size(), QSize(400, 300));
  EXPECT_GT(inkedPixels(saved), 0);
}

TEST(RenderedScreenTest, FindsEveryRowOfAList) {
  auto screen = RenderedScreen::loadQml(R"(
    import QtQuick
    ListView {
      model: ListModel { ListElement { name: "甲" } ListElement { name: "乙" } ListElement { name: "丙" } }
      delegate: Text { objectName: "row"; text: name; height: 20 }
    }
  )", {.size = {200, 100}});
  ASSERT_TRUE(screen->isReady());
  QStringList texts;
  for (QObject* row : screen->findAll("row")) texts << row->property("text").toString();
  EXPECT_EQ(texts, (QStringList{"甲", "乙", "丙"}));
}

// QML of one folder uses the types of another through `import Dorvane`.
TEST(RenderedScreenTest, ModuleTypesAreImportedByName) {
  auto screen = RenderedScreen::loadQml("import Dorvane\nRootWindow { objectName: 'imported' }", {.size = {300, 200}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->find("imported"), screen->window());
  EXPECT_EQ(screen->window()->size(), QSize(300, 200));
}

TEST(RenderedScreenTest, MissingPartsAndBrokenQmlFailTheTest) {
  auto screen = RenderedScreen::loadQml(kTextScreen, {.size = {400, 300}, .allowQmlWarnings = true});
  ASSERT_TRUE(screen->isReady());
  EXPECT_NONFATAL_FAILURE(screen->text("nothing"), "No part named nothing");
  EXPECT_NONFATAL_FAILURE(screen->property("title", "noSuchProperty"), "has no property noSuchProperty");
  EXPECT_NONFATAL_FAILURE(RenderedScreen::loadQml("import QtQuick\nItem { width: }"), "Cannot load");
  EXPECT_NONFATAL_FAILURE(RenderedScreen::load("NoSuchScreen"), "No QML type NoSuchScreen");
}

TEST(RenderedScreenTest, QmlWarningsFailTheTestUnlessAllowed) {
  // The binding reads a context object nobody injected.
  constexpr char kBroken[] = "import QtQuick\nText { text: missingService.name }";
  EXPECT_NONFATAL_FAILURE(RenderedScreen::loadQml(kBroken, {.size = {100, 50}}), "missingService");
  auto allowed = RenderedScreen::loadQml(kBroken, {.size = {100, 50}, .allowQmlWarnings = true});
  EXPECT_FALSE(allowed->qmlWarnings().isEmpty());
}

// Chinese text must be drawn with real glyphs: a font without them draws the same empty box for every
// character, so two different texts of the same length would give the same image.
TEST(RenderedScreenTest, ChineseTextIsDrawnWithGlyphs) {
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
  auto law = renderText(QStringLiteral("法律"));
  auto cases = renderText(QStringLiteral("案件"));
  ASSERT_TRUE(law->isReady());
  ASSERT_TRUE(cases->isReady());
  const QImage lawImage = law->grab();
  EXPECT_GT(inkedPixels(lawImage), 0);
  EXPECT_NE(lawImage, cases->grab());
  law->save("testing", "chinese_text");
}

// A screen that goes on changing after it is shown: objects built between frames where the window incubates them,
// and a bar that grows a step a frame. It is at rest once every object is built and the bar has stopped, however
// many frames that takes.
TEST(RenderedScreenTest, WaitsForRestUntilEverythingIsBuiltAndNothingMoves) {
  auto screen = RenderedScreen::loadQml(R"(
    import QtQuick
    Item {
      property int loaders: 0
      Rectangle {
        id: bar
        objectName: "bar"
        width: 0; height: 10
        color: "black"
        Connections {
          target: bar.Window.window
          function onFrameSwapped() { if (bar.width < 200) bar.width += 5 }
        }
      }
      Column {
        y: 20
        Repeater {
          model: loaders
          Loader {
            asynchronous: true
            sourceComponent: Rectangle { objectName: "built"; width: 20; height: 4; color: "gray" }
          }
        }
      }
    }
  )", {.size = {240, 200}});
  ASSERT_TRUE(screen->isReady());
  screen->engine()->setIncubationController(screen->window()->incubationController());
  screen->root()->setProperty("loaders", 40);
  EXPECT_LT(screen->findAll("built").size(), 40) << "built in the turn they were asked for";
  ASSERT_TRUE(screen->waitForRest());
  EXPECT_EQ(screen->item("bar")->width(), 200);
  EXPECT_EQ(screen->findAll("built").size(), 40);
}

}  // namespace
}  // namespace dorvane::testing
