// The expert's avatar: the picture cut to a circle, or the name's first character while there is none or it
// cannot be loaded.
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

TEST(ExpertAvatarRenderTest, PictureInitialAndBrokenPicture) {
  QTemporaryDir dir;
  QImage picture(80, 60, QImage::Format_RGB32);
  picture.fill(QColor(255, 170, 0));
  QPainter(&picture).fillRect(0, 0, 40, 60, QColor(40, 90, 200));
  const QString path = dir.filePath(QStringLiteral("avatar.png"));
  ASSERT_TRUE(picture.save(path));

  auto view = RenderedScreen::loadQml(R"(
import QtQuick
import Dorvane
Rectangle {
  color: "white"
  property string picture
  Row {
    x: 16; y: 16; spacing: 16
    ExpertAvatar { objectName: "withPicture"; size: 40; expert: ({id: "e1", name: "王律师", avatarUrl: picture}) }
    ExpertAvatar { objectName: "initial"; size: 40; expert: ({id: "e2", name: "李律师"}) }
    ExpertAvatar { objectName: "broken"; size: 40; expert: ({id: "e3", name: "𠮷田", avatarUrl: "file:///nowhere/x.png"}) }
    ExpertAvatar { objectName: "empty"; size: 40; expert: null }
  }
})", {.size = {240, 72}, .properties = {{"picture", QUrl::fromLocalFile(path).toString()}}, .allowQmlWarnings = true});
  ASSERT_TRUE(view->isReady());
  for (int i = 0; i < 50 && view->findAll("avatarInitial").size() == 4 &&
                  view->findAll("avatarInitial")[0]->property("visible").toBool(); ++i) {
    view->waitForFrame();
  }
  const QList<QObject*> initials = view->findAll("avatarInitial");
  ASSERT_EQ(initials.size(), 4);
  EXPECT_FALSE(initials[0]->property("visible").toBool()) << "the picture replaces the initial";
  EXPECT_EQ(initials[1]->property("text").toString(), QStringLiteral("李"));
  EXPECT_EQ(initials[2]->property("text").toString(), QStringLiteral("𠮷")) << "a whole code point";
  EXPECT_TRUE(initials[2]->property("visible").toBool());
  EXPECT_EQ(initials[3]->property("text").toString(), QStringLiteral("?"));
  // The canvas paints in a later frame than the one that showed the picture as ready.
  const QPointF origin = view->item("withPicture")->mapToScene(QPointF(0, 0));
  QImage frame;
  for (int i = 0; i < 20; ++i) {
    view->waitForFrame();
    frame = view->grab();
    if (frame.pixelColor((origin + QPointF(30, 20)).toPoint()) != QColor(0xE8, 0xED, 0xFF)) break;
  }
  // The picture's corner stays the disc's background (cut to the circle), its centre shows the picture.
  EXPECT_EQ(frame.pixelColor((origin + QPointF(1, 1)).toPoint()), QColor(Qt::white));
  EXPECT_EQ(frame.pixelColor((origin + QPointF(30, 20)).toPoint()), QColor(255, 170, 0));
  view->save(QStringLiteral("experts"), QStringLiteral("expert_avatars"));
}

}  // namespace
}  // namespace dorvane
