// The file previews on screen: the file tabs over a text, an image (PNG and WebP), a missing file, what is not a
// regular file, a file that is not UTF-8 text, and no active file.
#include <optional>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "cards/files/text_preview_cache.h"
#include "cards/files/workspace_file_actions.h"
#include "cards/files/workspace_files_test_support.h"
#include "testing/named_pipe.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

constexpr char kCoverPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#FFFFFF"
    FilePreviewCover {
        anchors.fill: parent
        services: cardServices
    }
}
)";

void writePicture(const QString& path) {
  QImage image(480, 320, QImage::Format_ARGB32);
  image.fill(QColor(0xE8, 0xF0, 0xFE));
  QPainter painter(&image);
  painter.setBrush(QColor(0x3F, 0x59, 0xFF));
  painter.drawEllipse(QRect(140, 60, 200, 200));
  painter.end();
  ASSERT_TRUE(image.save(path)) << path.toStdString();
}

struct ShownCover {
  testing::WorkspaceServices s;
  WorkspaceFileActions actions;
  std::unique_ptr<RenderedScreen> screen;
  QTemporaryDir tmp;

  ShownCover() { actions.setServices(&s.services); }
  // `allowQmlWarnings`: a picture that cannot be decoded makes the image view warn.
  QString file(const QString& name) const { return tmp.filePath(name); }
  void open(const QString& name) { actions.openFile(file(name), name, false); }
  void show(bool allowQmlWarnings = false) {
    screen = RenderedScreen::loadQml(kCoverPage, {.size = {450, 560},
                                                  .contextObjects = {{u"cardServices"_s, &s.services}},
                                                  .allowQmlWarnings = allowQmlWarnings});
  }
  QString kind() const { return screen->property(u"fileContentPreview"_s, "kind").toString(); }
  bool waitKind(const QString& kind) {
    return testing::waitForWorkspace([&] { return screen->isReady() && this->kind() == kind; });
  }
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    return item && item->isVisible();
  }
};

TEST(FilePreviewRenderTest, TextUnderTheFileTabs) {
  ShownCover c;
  QString text = u"# 案情摘要\n\n原告与被告于 2023 年签订买卖合同，约定被告分三期支付货款。\n"_s;
  for (int i = 1; i <= 40; ++i) text += u"第%1条 当事人应当按照约定全面履行自己的义务。\n"_s.arg(i);
  testing::writeWorkspaceFile(c.file(u"案情摘要.md"_s), text.toUtf8());
  testing::writeWorkspaceFile(c.file(u"对账单.csv"_s), "a,b\n");
  testing::writeWorkspaceFile(c.file(u"a-long-name-of-a-report-file.txt"_s), "x");
  c.open(u"对账单.csv"_s);
  c.open(u"a-long-name-of-a-report-file.txt"_s);
  c.open(u"案情摘要.md"_s);
  c.show();
  ASSERT_TRUE(c.screen->isReady());
  ASSERT_TRUE(c.waitKind(u"text"_s));
  c.screen->waitForFrame();
  EXPECT_EQ(c.screen->findAll(u"fileTab"_s).size(), 3);
  EXPECT_TRUE(c.visible(u"fileTextList"_s));
  EXPECT_TRUE(c.screen->findAll(u"fileTextBlock"_s).size() >= 1);
  EXPECT_TRUE(c.screen->findAll(u"fileTextBlock"_s)[0]->property("text").toString().startsWith(u"# 案情摘要"_s));
  c.screen->save(u"cards"_s, u"file_preview_text"_s);

  // A tab's tap makes it active; closing the active last tab makes the one before it active.
  c.screen->click(u"fileTabName"_s);
  EXPECT_EQ(c.s.sidebar.activePreviewFileIndex(), 0);
  c.actions.activateFile(2);
  c.actions.closeFile(2);
  EXPECT_EQ(c.s.sidebar.activePreviewFile()->name, u"a-long-name-of-a-report-file.txt"_s);
  // The file was read once, however often it was drawn.
  EXPECT_EQ(c.s.files.previews().reads(), 3);
}

// A log far larger than a preview reads shows its head under a notice that says so; a small file shows none.
TEST(FilePreviewRenderTest, TheHeadOfALargeFile) {
  ShownCover c;
  QByteArray line = "2024-03-01 09:00:00 INFO 案件材料已同步 request=7f3a\n";
  QByteArray log;
  for (int i = 0; log.size() <= kTextPreviewMaxBytes + 4096; ++i) log += QByteArray::number(i) + ' ' + line;
  testing::writeWorkspaceFile(c.file(u"sync.log"_s), log);
  testing::writeWorkspaceFile(c.file(u"notes.txt"_s), "short\n");
  c.open(u"notes.txt"_s);
  c.open(u"sync.log"_s);
  c.show();
  ASSERT_TRUE(c.screen->isReady());
  ASSERT_TRUE(c.waitKind(u"text"_s));
  c.screen->waitForFrame();
  EXPECT_TRUE(c.visible(u"fileTextCut"_s));
  EXPECT_EQ(c.screen->text(u"fileTextCut"_s), u"文件较大，仅预览前 8 MB 内容"_s);
  // Above the text, in sight without scrolling.
  QQuickItem* notice = c.screen->item(u"fileTextCut"_s);
  QQuickItem* list = c.screen->item(u"fileTextList"_s);
  const QRectF noticeRect = notice->mapRectToScene(notice->boundingRect());
  const QRectF listRect = list->mapRectToScene(list->boundingRect());
  const QRectF viewRect = list->parentItem()->mapRectToScene(list->parentItem()->boundingRect());
  EXPECT_GE(noticeRect.top(), viewRect.top());
  EXPECT_LE(noticeRect.bottom(), listRect.top());
  EXPECT_TRUE(c.screen->findAll(u"fileTextBlock"_s)[0]->property("text").toString().startsWith(u"0 2024-03-01"_s));
  c.screen->save(u"cards"_s, u"file_preview_head_of_a_large_file"_s);

  c.actions.activateFile(0);
  ASSERT_TRUE(testing::waitForWorkspace([&] {
    return c.kind() == u"text"_s &&
           c.screen->findAll(u"fileTextBlock"_s)[0]->property("text").toString() == u"short"_s;
  }));
  c.screen->waitForFrame();
  EXPECT_FALSE(c.visible(u"fileTextCut"_s));
}

TEST(FilePreviewRenderTest, Images) {
  for (const QString& name : {u"现场照片.PNG"_s, u"scan.webp"_s}) {
    SCOPED_TRACE(name.toStdString());
    ShownCover c;
    writePicture(c.file(name));
    c.open(name);
    c.show();
    ASSERT_TRUE(c.screen->isReady());
    ASSERT_TRUE(c.waitKind(u"image"_s));
    QObject* image = c.screen->find(u"previewImage"_s);
    ASSERT_TRUE(testing::waitForWorkspace([&] { return image->property("status").toInt() == 1; }));  // Ready
    // Fitted: the whole picture inside the area, its aspect kept.
    EXPECT_NEAR(image->property("width").toReal() / image->property("height").toReal(), 1.5, 0.01);
    EXPECT_LE(image->property("width").toReal(), 450.0);
    c.screen->waitForFrame();
    if (name.endsWith(u".PNG"_s)) c.screen->save(u"cards"_s, u"file_preview_image"_s);
  }
}

TEST(FilePreviewRenderTest, APictureThatCannotBeDecoded) {
  ShownCover c;
  testing::writeWorkspaceFile(c.file(u"broken.png"_s), "not a picture");
  c.open(u"broken.png"_s);
  c.show(true);
  ASSERT_TRUE(c.screen->isReady());
  ASSERT_TRUE(testing::waitForWorkspace([&] { return c.visible(u"imageLoadFailed"_s); }));
  c.screen->waitForFrame();
  c.screen->save(u"cards"_s, u"file_preview_image_failed"_s);
}

TEST(FilePreviewRenderTest, AMissingFile) {
  ShownCover c;
  c.open(u"gone.md"_s);
  c.show();
  ASSERT_TRUE(c.screen->isReady());
  ASSERT_TRUE(c.waitKind(u"missing"_s));
  EXPECT_TRUE(c.visible(u"fileMissing"_s));
  c.screen->waitForFrame();
  c.screen->save(u"cards"_s, u"file_preview_missing"_s);
}

// What is at the path but is no regular file is named so (a read would wait on a FIFO for ever, or never end on a
// device), also when a link leads to it; a folder and a link to nothing count as missing.
TEST(FilePreviewRenderTest, WhatIsNotARegularFile) {
  enum class Made { fifo, link, folder };
  struct Case {
    const char* name;
    Made made;
    QString linkTarget;  // for a link; relative to the test's folder when not absolute
    QString kind;
  };
  const Case cases[] = {
      {"a FIFO", Made::fifo, {}, u"notRegular"_s},
      {"a link to /dev/zero", Made::link, u"/dev/zero"_s, u"notRegular"_s},
      {"a link to /dev/urandom", Made::link, u"/dev/urandom"_s, u"notRegular"_s},
      {"a folder", Made::folder, {}, u"missing"_s},
      {"a link to nothing", Made::link, u"gone.txt"_s, u"missing"_s},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ShownCover c;
    const QString path = c.file(u"记录.txt"_s);
    // Releases a reader that would wait on the FIFO, so a fault fails the test instead of hanging it.
    std::optional<testing::NamedPipe> pipe;
    switch (row.made) {
      case Made::fifo:
        pipe.emplace(path);
        ASSERT_TRUE(pipe->made());
        break;
      case Made::link:
        ASSERT_TRUE(QFile::link(row.linkTarget.startsWith(u'/') ? row.linkTarget : c.file(row.linkTarget), path));
        break;
      case Made::folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    }
    c.open(u"记录.txt"_s);
    c.show();
    ASSERT_TRUE(c.screen->isReady());
    ASSERT_TRUE(c.waitKind(row.kind)) << c.kind().toStdString();
    EXPECT_EQ(c.visible(u"fileNotRegular"_s), row.kind == u"notRegular"_s);
    EXPECT_EQ(c.visible(u"fileMissing"_s), row.kind == u"missing"_s);
    EXPECT_EQ(c.s.files.previews().reads(), 0) << "nothing is read";
    if (row.made == Made::fifo) {
      EXPECT_EQ(c.screen->text(u"fileNotRegular"_s), u"不是普通文件，无法预览"_s);
      c.screen->waitForFrame();
      c.screen->save(u"cards"_s, u"file_preview_not_regular"_s);
    }
  }
}

TEST(FilePreviewRenderTest, NotUtf8Text) {
  ShownCover c;
  testing::writeWorkspaceFile(c.file(u"data.bin2"_s), QByteArray("\x89\xff\x00\x10 binary", 10));
  c.open(u"data.bin2"_s);
  c.show();
  ASSERT_TRUE(c.screen->isReady());
  ASSERT_TRUE(c.waitKind(u"unsupported"_s));
  EXPECT_TRUE(c.visible(u"fileUnsupported"_s));
  ASSERT_EQ(c.s.tracker.exceptions.size(), 1u);
  EXPECT_EQ(c.s.tracker.exceptions[0].type, u"文件打开失败"_s);
  EXPECT_EQ(c.s.tracker.exceptions[0].level, u"错误"_s);
  EXPECT_EQ(c.s.tracker.exceptions[0].pageName, u"vellomir_session_create"_s);
  c.screen->waitForFrame();
  c.screen->save(u"cards"_s, u"file_preview_unsupported"_s);
}

TEST(FilePreviewRenderTest, NoActiveFile) {
  ShownCover c;
  testing::writeWorkspaceFile(c.file(u"a.md"_s), "a");
  c.open(u"a.md"_s);
  c.s.sidebar.setActivePreviewFileIndex(std::nullopt);
  c.show();
  ASSERT_TRUE(c.screen->isReady());
  EXPECT_TRUE(c.visible(u"filePreviewNone"_s));
  c.screen->save(u"cards"_s, u"file_preview_none"_s);
}

}  // namespace
}  // namespace dorvane
