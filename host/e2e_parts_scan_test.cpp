#include "e2e_parts_scan.h"

#include <memory>
#include <optional>

#include <QQuickItem>

#include <gtest/gtest.h>

namespace dorvane {
namespace {

// What a driver reads back: the last whole `text` line of the part and the `text+` lines after it.
struct ReportReader {
  QStringList lines;

  std::optional<QString> text(const QString& key) const {
    QStringList pieces;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
      if (*it == QStringLiteral("gone ") + key) return std::nullopt;
      const QString whole = QStringLiteral("text %1 ").arg(key);
      const QString grown = QStringLiteral("text+ %1 ").arg(key);
      if (it->startsWith(grown)) pieces.prepend(it->mid(grown.size()));
      if (it->startsWith(whole)) {
        pieces.prepend(it->mid(whole.size()));
        return pieces.join(QString()).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
      }
    }
    return std::nullopt;
  }
  qsizetype bytes() const {
    qsizetype total = 0;
    for (const QString& line : lines) total += line.toUtf8().size() + 1;
    return total;
  }
};

struct Scene {
  QQuickItem root;
  std::unique_ptr<QQuickItem> reply = make("replyMarkdown");
  E2ePartsScan scan;
  ReportReader report;

  std::unique_ptr<QQuickItem> make(const char* name) {
    auto item = std::make_unique<QQuickItem>();
    item->setObjectName(QString::fromLatin1(name));
    item->setSize({300, 40});
    item->setParentItem(&root);
    return item;
  }
  QStringList next() {
    const QStringList lines = scan.scan(&root);
    report.lines << lines;
    return lines;
  }
};

QStringList textLines(const QStringList& lines) {
  QStringList texts;
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1String("text"))) texts << line;
  }
  return texts;
}

TEST(E2ePartsScanTest, ATextIsReportedWholeOnceThenByWhatChanged) {
  struct Step {
    const char* text;           // the part's text at this scan; null: the part is hidden
    QStringList expectedLines;  // the text lines of this scan
  };
  const Step steps[] = {
      {"第一段", {"text replyMarkdown 第一段"}},
      {"第一段", {}},
      {"第一段\n第二", {"text+ replyMarkdown \\n第二"}},
      {"第一段\n第二段。", {"text+ replyMarkdown 段。"}},
      // Not a continuation (a search marks the middle): the whole text again.
      {"第一段\n第二段！", {"text replyMarkdown 第一段\\n第二段！"}},
      {"", {"text replyMarkdown "}},
      {"再来", {"text+ replyMarkdown 再来"}},
      // Gone, it is forgotten: shown again, it is reported whole.
      {nullptr, {}},
      {"再来一次", {"text replyMarkdown 再来一次"}},
  };
  Scene scene;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text ? step.text : "(hidden)");
    scene.reply->setVisible(step.text != nullptr);
    if (step.text) scene.reply->setProperty("text", QString::fromUtf8(step.text));
    const QStringList lines = scene.next();
    EXPECT_EQ(textLines(lines), step.expectedLines);
    if (step.text) {
      EXPECT_EQ(scene.report.text(QStringLiteral("replyMarkdown")), QString::fromUtf8(step.text));
    } else {
      EXPECT_TRUE(lines.contains(QStringLiteral("gone replyMarkdown"))) << lines.join(" | ").toStdString();
      EXPECT_EQ(scene.report.text(QStringLiteral("replyMarkdown")), std::nullopt);
    }
  }
}

// A reply of 1.5 MB streamed in 100 pieces: the report grows by about the reply, not by its whole text at every
// scan (which came to 75 MB).
TEST(E2ePartsScanTest, AStreamedReplyCostsTheReportAboutItsOwnSize) {
  Scene scene;
  const QString piece = QStringLiteral("根据《民法典》第五百六十三条，当事人可以解除合同。\n").repeated(200);
  QString reply;
  for (int i = 0; i < 100; ++i) {
    reply += piece;
    scene.reply->setProperty("text", reply);
    scene.next();
  }
  const qsizetype replyBytes = reply.toUtf8().size();
  ASSERT_GT(replyBytes, 1'000'000);
  EXPECT_LT(scene.report.bytes(), replyBytes * 11 / 10);
  EXPECT_EQ(scene.report.text(QStringLiteral("replyMarkdown")), reply);
}

// Several parts of one name are keyed by their place; each is followed on its own.
TEST(E2ePartsScanTest, PartsOfOneNameAreFollowedByTheirPlace) {
  Scene scene;
  std::unique_ptr<QQuickItem> second = scene.make("replyMarkdown");
  scene.reply->setProperty("text", QStringLiteral("甲"));
  second->setProperty("text", QStringLiteral("乙"));
  QStringList lines = scene.next();
  EXPECT_TRUE(lines.contains(QStringLiteral("count replyMarkdown 2")));
  EXPECT_EQ(scene.report.text(QStringLiteral("replyMarkdown")), QStringLiteral("甲"));
  EXPECT_EQ(scene.report.text(QStringLiteral("replyMarkdown.1")), QStringLiteral("乙"));

  second->setProperty("text", QStringLiteral("乙丙"));
  lines = scene.next();
  EXPECT_EQ(textLines(lines), QStringList{QStringLiteral("text+ replyMarkdown.1 丙")});
  EXPECT_FALSE(lines.contains(QStringLiteral("count replyMarkdown 2"))) << "unchanged counts are not repeated";

  // The first goes: the second takes its key, and what it shows is told against what that key showed.
  scene.reply->setVisible(false);
  lines = scene.next();
  EXPECT_TRUE(lines.contains(QStringLiteral("gone replyMarkdown.1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("count replyMarkdown 1")));
  EXPECT_EQ(scene.report.text(QStringLiteral("replyMarkdown")), QStringLiteral("乙丙"));
}

}  // namespace
}  // namespace dorvane
