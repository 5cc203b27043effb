// The expert's avatar: the picture in a rounded square, or the letter badge in the expert's colours while there is
// none or it cannot be loaded.
#include <cstdlib>

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "account/experts/expert_card_data.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

TEST(ExpertAvatarRenderTest, PictureBadgeAndBrokenPicture) {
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
  // Both pictures load off the GUI thread: wait until the good one shows and the broken one has failed.
  const auto settled = [&] {
    const QList<QObject*> shown = view->findAll("avatarInitial");
    return shown.size() == 4 && !shown[0]->property("visible").toBool() && shown[2]->property("visible").toBool();
  };
  for (int i = 0; i < 200 && !settled(); ++i) view->waitForFrame();
  const QList<QObject*> initials = view->findAll("avatarInitial");
  ASSERT_EQ(initials.size(), 4);
  EXPECT_FALSE(initials[0]->property("visible").toBool()) << "the picture replaces the initial";
  EXPECT_EQ(initials[1]->property("text").toString(), QStringLiteral("李"));
  EXPECT_EQ(initials[2]->property("text").toString(), QStringLiteral("𠮷")) << "a whole code point";
  EXPECT_TRUE(initials[2]->property("visible").toBool());
  EXPECT_EQ(initials[3]->property("text").toString(), QStringLiteral("E")) << "no name and no id";
  // The canvas paints in a later frame than the one that showed the picture as ready.
  const QPointF origin = view->item("withPicture")->mapToScene(QPointF(0, 0));
  QImage frame;
  for (int i = 0; i < 20; ++i) {
    view->waitForFrame();
    frame = view->grab();
    if (frame.pixelColor((origin + QPointF(30, 20)).toPoint()) == QColor(255, 170, 0)) break;
  }
  // The picture's corner is cut round in the colour behind it, its centre shows the picture.
  EXPECT_EQ(frame.pixelColor((origin + QPointF(1, 1)).toPoint()), QColor(Qt::white));
  EXPECT_EQ(frame.pixelColor((origin + QPointF(30, 20)).toPoint()), QColor(255, 170, 0));
  // The badge runs from the pair's first colour at the top-left to its second at the bottom-right.
  const ExpertBadgeColors colors = expertBadgeColors(QStringLiteral("e2"), QStringLiteral("李律师"));
  const QPointF badge = view->item("initial")->mapToScene(QPointF(0, 0));
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
  };
  EXPECT_TRUE(near(frame.pixelColor((badge + QPointF(6, 6)).toPoint()), colors.first));
  EXPECT_TRUE(near(frame.pixelColor((badge + QPointF(34, 34)).toPoint()), colors.second));
  EXPECT_EQ(frame.pixelColor((badge + QPointF(0.5, 0.5)).toPoint()), QColor(Qt::white)) << "rounded corners";
  view->save(QStringLiteral("account"), QStringLiteral("expert_avatars"));
}

}  // namespace
}  // namespace dorvane
