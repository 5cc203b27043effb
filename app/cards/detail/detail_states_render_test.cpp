// The detail views' loading, empty and failure placeholders drawn, and the failure view's retry button.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// Three views of 240 px fill the 720 px screen side by side. Only the failure view has a handler,
// which counts its retry signals in `retries`.
constexpr char kStatesPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "white"
    property int retries: 0
    Row {
        ResultCardDetailLoading { width: 240; height: 300; message: "类案检索中..." }
        ResultCardDetailEmpty { width: 240; height: 300; message: "暂无类案明细" }
        ResultCardDetailError {
            width: 240; height: 300
            message: "类案检索结果加载失败，这是一条较长的失败说明文字"
            onRetry: retries += 1
        }
    }
}
)";

// Checks the texts and the warning colour first, then clicks. The counter runs through the whole
// test, so the later expectations build on the earlier clicks.
TEST(DetailStatesRenderTest, ThreePlaceholdersAndTheRetryButton) {
  auto screen = RenderedScreen::loadQml(kStatesPage, {.size = {720, 300}});
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(u"resultCardDetailLoadingMessage"_s), u"类案检索中..."_s);
  EXPECT_EQ(screen->text(u"resultCardDetailEmptyMessage"_s), u"暂无类案明细"_s);
  EXPECT_EQ(screen->property(u"resultCardDetailErrorIcon"_s, "color").value<QColor>(), QColor(u"#FF7D00"_s));
  // The messages stay within their views.
  for (const QString& name : {u"resultCardDetailLoadingMessage"_s, u"resultCardDetailErrorMessage"_s}) {
    QQuickItem* message = screen->item(name);
    ASSERT_NE(message, nullptr);
    // The failure text is long on purpose: it has to wrap or be cut within the 240 px view instead
    // of widening past it.
    EXPECT_LE(message->width(), 240) << name.toStdString();
  }
  screen->save(u"cards"_s, u"detail_states"_s);

  screen->click(u"resultCardDetailRetry"_s);
  EXPECT_EQ(screen->root()->property("retries").toInt(), 1);
  // A second click must count again, so the button stays usable after its first use.
  screen->click(u"resultCardDetailRetry"_s);
  EXPECT_EQ(screen->root()->property("retries").toInt(), 2);
  // The other two take no input.
  screen->click(u"resultCardDetailLoading"_s);
  // The count staying at 2 shows that clicks on these views don't reach the retry handler.
  screen->click(u"resultCardDetailEmpty"_s);
  EXPECT_EQ(screen->root()->property("retries").toInt(), 2);
}

}  // namespace
}  // namespace dorvane
