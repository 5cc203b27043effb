#include <QQuickItem>
#include <gtest/gtest.h>

#include "markdown/plain_text_chunks_model.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

// The view in a scrolling box that gives it its window (a screen above and below the visible part), beside a
// reference: the same text in one item, as it was drawn before it was cut in chunks.
constexpr char kPlainTextHost[] = R"qml(
  import QtQuick
  import Dorvane
  Rectangle {
    id: host
    color: "white"
    property bool editLayout: false
    property bool withReference: true
    Flickable {
      id: flick; objectName: "flick"
      width: 600; height: 300
      contentHeight: view.height
      clip: true
      PlainTextView {
        id: view; objectName: "view"
        width: 600
        editLayout: host.editLayout
        wrapMode: editLayout ? TextEdit.Wrap : Text.WrapAnywhere
        font.family: editLayout ? "Noto Sans CJK SC" : "DejaVu Sans Mono"
        font.pixelSize: editLayout ? 14 : 12
        lineHeight: editLayout ? 0 : 17.4
        color: "#1F2937"
        windowTop: flick.contentY - flick.height
        windowBottom: flick.contentY + 2 * flick.height
      }
    }
    Text {
      objectName: "reference"
      visible: false
      width: 600
      text: parent.withReference && !parent.editLayout ? view.text : ""
      wrapMode: Text.WrapAnywhere
      textFormat: Text.PlainText
      font.family: "DejaVu Sans Mono"
      font.pixelSize: 12
      lineHeightMode: Text.FixedHeight
      lineHeight: 17.4
    }
    TextEdit {
      objectName: "editReference"
      visible: false
      width: 600
      text: parent.withReference && parent.editLayout ? view.text : ""
      readOnly: true
      wrapMode: TextEdit.Wrap
      font.family: "Noto Sans CJK SC"
      font.pixelSize: 14
    }
  }
)qml";

std::unique_ptr<RenderedScreen> loadPlainTextView(bool editLayout, bool withReference = true) {
  return RenderedScreen::loadQml(kPlainTextHost, {.size = {600, 300},
                                         .properties = {{"editLayout", editLayout}, {"withReference", withReference}}});
}

QString plainViewLines(int count) {
  QString text;
  for (int i = 1; i <= count; ++i) text += QStringLiteral("%1\t第 %1 行 the output of a long command\n").arg(i, 6);
  return text;
}

// The built chunks, top to bottom.
QList<QQuickItem*> builtChunks(const RenderedScreen& screen) {
  QList<QQuickItem*> chunks;
  for (QObject* chunk : screen.findAll(QStringLiteral("plainTextChunk"))) chunks << qobject_cast<QQuickItem*>(chunk);
  std::sort(chunks.begin(), chunks.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->parentItem()->y() < b->parentItem()->y();
  });
  return chunks;
}

// The built chunks stand one under the other with no gap and cover the visible part of the box.
void expectVisiblePartCovered(const RenderedScreen& screen) {
  const QList<QQuickItem*> chunks = builtChunks(screen);
  ASSERT_FALSE(chunks.isEmpty());
  for (qsizetype i = 1; i < chunks.size(); ++i) {
    EXPECT_NEAR(chunks[i]->parentItem()->y(), chunks[i - 1]->parentItem()->y() + chunks[i - 1]->height(), 0.01) << i;
  }
  QQuickItem* flick = screen.item(QStringLiteral("flick"));
  const double top = flick->property("contentY").toDouble();
  EXPECT_LE(chunks.front()->parentItem()->y(), top);
  EXPECT_GE(chunks.back()->parentItem()->y() + chunks.back()->height(), top + flick->height());
}

// Cut in chunks, a text takes the lines it took in one item: the same height, wrapped the same.
TEST(PlainTextViewRenderTest, ChunksTakeTheLinesOfTheWholeText) {
  const QString wrapped = QString(300, u'x') + u'\n' + QString(1000, u'字');
  const std::vector<std::pair<const char*, QString>> texts = {
      {"empty", QString()},
      {"one line", QStringLiteral("ls -la")},
      {"a final line break", QStringLiteral("total 0\n")},
      {"wrapped lines", wrapped},
      {"600 lines, several chunks", plainViewLines(600)},
  };
  for (const bool editLayout : {false, true}) {
    auto screen = loadPlainTextView(editLayout);
    ASSERT_TRUE(screen->isReady());
    QObject* view = screen->find(QStringLiteral("view"));
    QQuickItem* reference = screen->item(editLayout ? QStringLiteral("editReference") : QStringLiteral("reference"));
    for (const auto& [what, text] : texts) {
      SCOPED_TRACE(std::string(what) + (editLayout ? " (edit layout)" : ""));
      view->setProperty("text", text);
      screen->item(QStringLiteral("flick"))->setProperty("contentY", 0);
      ASSERT_TRUE(screen->waitForRest());
      const auto* model = qobject_cast<PlainTextChunksModel*>(view->property("chunks").value<QObject*>());
      ASSERT_NE(model, nullptr);
      // Every chunk measured: show them all by scrolling through.
      for (double y = 0; y < model->contentHeight(); y += 300) {
        screen->item(QStringLiteral("flick"))->setProperty("contentY", y);
        ASSERT_TRUE(screen->waitForRest());
      }
      // A document's lines fall on whole pixels, so chunks laid out apart may differ by less than a pixel each.
      EXPECT_NEAR(qobject_cast<QQuickItem*>(view)->height(), reference->height(),
                  editLayout ? model->chunkCount() : 0.01);
    }
  }
  auto screen = loadPlainTextView(false);
  ASSERT_TRUE(screen->isReady());
  screen->find(QStringLiteral("view"))->setProperty("text", wrapped);
  ASSERT_TRUE(screen->waitForFrame());
  screen->save(QStringLiteral("markdown"), QStringLiteral("plain_text_wrapped"));
}

// A text of 5 MB builds a few chunks wherever it is scrolled to, and they cover what is shown.
TEST(PlainTextViewRenderTest, AHugeTextBuildsOnlyTheChunksNearWhatIsShown) {
  for (const bool editLayout : {false, true}) {
    SCOPED_TRACE(editLayout ? "edit layout" : "text");
    auto screen = loadPlainTextView(editLayout, false);
    ASSERT_TRUE(screen->isReady());
    QString text = plainViewLines(1000);
    while (text.size() < 5'000'000) text += text.first(std::min(text.size(), 5'000'000 - text.size()));
    screen->find(QStringLiteral("view"))->setProperty("text", text);
    ASSERT_TRUE(screen->waitForFrame());
    QQuickItem* flick = screen->item(QStringLiteral("flick"));
    for (const double at : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(at);
      const double end = flick->property("contentHeight").toDouble() - flick->height();
      flick->setProperty("contentY", at * end);
      ASSERT_TRUE(screen->waitForRest());
      EXPECT_LE(builtChunks(*screen).size(), 4);
      expectVisiblePartCovered(*screen);
    }
    screen->save(QStringLiteral("markdown"), editLayout ? QStringLiteral("plain_text_5mb_end_edit")
                                                        : QStringLiteral("plain_text_5mb_end"));
  }
}

}  // namespace
}  // namespace dorvane
