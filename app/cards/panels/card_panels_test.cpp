/*
 * Tests the logic behind the card panels without any QML: reading a consultation's answer, copying
 * it, opening files and following links. The objects under test get their services from a
 * PanelsTestServices, whose recorders show what reached the clipboard, the desktop opener and the
 * snack bars. File tasks are run to their end with runTask, while link opening is started by a
 * plain call and needs the event loop to be processed before its effects are checked. Timed
 * behaviour follows the test clock, so no test waits in real time.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "cards/panels/card_file_opener.h"
#include "cards/panels/card_markdown_links.h"
#include "cards/panels/legal_consult_copy.h"
#include "cards/panels/panels_test_services.h"
#include "markdown/markdown_card_tags.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// Objects become variant maps and arrays variant lists. Malformed JSON gives an invalid variant,
// which would make a case pass as if its detail were empty, so the literals must be valid.
QVariant jsonDetail(const char* json) { return QJsonDocument::fromJson(json).toVariant(); }

struct ConsultCase {
  const char* name;
  QVariant detail;
  // The expected answer after trimming; empty when the detail holds none.
  const char* content;
};

class LegalConsultContentTest : public ::testing::TestWithParam<ConsultCase> {};

TEST_P(LegalConsultContentTest, ReadsTheAnswer) {
  EXPECT_EQ(legalConsultContent(GetParam().detail), QString::fromUtf8(GetParam().content));
}

// A number counts as an answer only under "content": {"content": 12} gives "12", while a bare 5
// gives nothing. The double 12.0 is built directly as a variant to check that a whole real loses
// its ".0".
INSTANTIATE_TEST_SUITE_P(
    CardPanels, LegalConsultContentTest,
    ::testing::Values(ConsultCase{"BareText", QVariant(QStringLiteral("  答复正文 \n")), "答复正文"},
                      ConsultCase{"ObjectContentText", jsonDetail(R"({"content": " **结论** "})"), "**结论**"},
                      ConsultCase{"ObjectContentNumber", jsonDetail(R"({"content": 12})"), "12"},
                      ConsultCase{"ObjectContentFraction", jsonDetail(R"({"content": 2.5})"), "2.5"},
                      ConsultCase{"ObjectContentWholeReal", QVariantMap{{QStringLiteral("content"), 12.0}}, "12"},
                      ConsultCase{"ObjectContentNull", jsonDetail(R"({"content": null})"), ""},
                      ConsultCase{"ObjectWithoutContent", jsonDetail(R"({"answer": "x"})"), ""},
                      ConsultCase{"List", jsonDetail(R"(["x"])"), ""},
                      ConsultCase{"Number", QVariant(5), ""},
                      ConsultCase{"Nothing", QVariant(), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The second tap comes at 1999 ms and must not restart the period: one more millisecond reaches
// 2000 ms after the first tap and ends it.
TEST(CardPanels, CopyShowsCopiedForTwoSecondsAndTakesNoSecondTap) {
  testing::PanelsTestServices s;
  LegalConsultCopy copy;
  copy.setServices(&s.services);
  copy.setDetail(QVariantMap{{QStringLiteral("content"), QStringLiteral("# 标题\n\n**结论**：<mark>可以</mark>起诉。")}});
  copy.copy();
  EXPECT_TRUE(copy.copied());
  ASSERT_EQ(s.clipboard.written.size(), 1);
  // The copy is plain text: the heading sign, the bold stars and the mark tags are gone, and the
  // blank line has shrunk to a single line break.
  EXPECT_EQ(s.clipboard.written[0], QStringLiteral("标题\n结论：可以起诉。"));
  s.clock.advance(1999ms);
  copy.copy();  // ignored while "已复制" shows
  EXPECT_EQ(s.clipboard.written.size(), 1);
  EXPECT_TRUE(copy.copied());
  s.clock.advance(1ms);
  EXPECT_FALSE(copy.copied());
  copy.copy();
  EXPECT_EQ(s.clipboard.written.size(), 2);
  EXPECT_TRUE(copy.copied());
}

TEST(CardPanels, AnAnswerWithoutPlainTextIsNotCopied) {
  testing::PanelsTestServices s;
  LegalConsultCopy copy;
  copy.setServices(&s.services);
  copy.setDetail(QStringLiteral("<b></b>"));
  // Makes sure the content itself is not empty, so the refusal below comes from its plain text
  // being empty.
  ASSERT_FALSE(copy.content().isEmpty());
  copy.copy();
  EXPECT_TRUE(s.clipboard.written.isEmpty());
  EXPECT_FALSE(copy.copied());
}

// The services are declared before the opener and therefore outlive it. The document is created
// empty, since only its existence matters here.
class CardFileOpenerTest : public ::testing::Test {
 protected:
  CardFileOpenerTest() {
    opener.setServices(&s.services);
    QFile file(dir.filePath(QStringLiteral("文书.docx")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    existing = file.fileName();
  }

  testing::PanelsTestServices s;
  CardFileOpener opener;
  QTemporaryDir dir;
  QString existing;
};

TEST_F(CardFileOpenerTest, OpensAnExistingFile) {
  testing::runTask(opener.openFileAsync(existing));
  EXPECT_EQ(s.opener.openedPaths, QStringList{existing});
  EXPECT_TRUE(s.shownMessages.isEmpty());
}

TEST_F(CardFileOpenerTest, AMissingFileIsNotOpenedButItsFolderIsStillShown) {
  const QString missing = dir.filePath(QStringLiteral("没有.docx"));
  testing::runTask(opener.openFileAsync(missing));
  EXPECT_TRUE(s.opener.openedPaths.isEmpty());
  EXPECT_EQ(s.shownMessages, QStringList{QStringLiteral("文件不存在或已被移动")});
  testing::runTask(opener.revealFileAsync(missing));
  // The missing file's own path is handed to the desktop opener, not its folder's.
  EXPECT_EQ(s.opener.revealedPaths, QStringList{missing});
}

// Both tasks finish before the clock moves, so the second message has to wait its turn and is not
// lost or shown over the first.
TEST_F(CardFileOpenerTest, ADesktopThatCannotStartSaysSo) {
  s.opener.answer = false;
  testing::runTask(opener.openFileAsync(existing));
  testing::runTask(opener.revealFileAsync(existing));
  EXPECT_EQ(s.shownMessages, (QStringList{QStringLiteral("无法打开文件")}));
  s.clock.advance(5s);  // the first message's 4 seconds, then the next one
  EXPECT_EQ(s.shownMessages, (QStringList{QStringLiteral("无法打开文件"), QStringLiteral("无法打开文件夹")}));
}

struct LinkCase {
  const char* name;
  const char* link;
  bool desktopAnswer;
  // The addresses handed to the desktop, including one that it then fails to open.
  QList<QUrl> opened;
  const char* logged;  // the warning logged, empty for none
};

class CardMarkdownLinksTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CardMarkdownLinksTest, OpensOnlyWebAndMailAddresses) {
  testing::PanelsTestServices s;
  QTemporaryDir logDir;
  testing::LogCapture log(logDir.path(), s.clock);
  CardMarkdownLinks links;
  links.setServices(&s.services);
  s.opener.answer = GetParam().desktopAnswer;
  links.open(QString::fromUtf8(GetParam().link));
  // open() returns without the result, so pending work is run before the recorders are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(s.opener.openedUrls, GetParam().opened);
  const QString logged = QString::fromUtf8(GetParam().logged);
  if (logged.isEmpty()) {
    // Looks for a mere fragment of the prefix, so a link warning with other details would fail the
    // case too.
    EXPECT_FALSE(log.contains(QStringLiteral("链接")));
  } else {
    EXPECT_TRUE(log.contains(logged)) << log.text().toStdString();
  }
}

// DesktopFails expects both an opened address and a warning, because the failure is known only
// after the desktop was asked. The refused schemes expect a warning and no opened address,
// although the desktop would have answered true.
INSTANTIATE_TEST_SUITE_P(
    CardPanels, CardMarkdownLinksTest,
    ::testing::Values(
        LinkCase{"Web", "https://a.example/x", true, {QUrl("https://a.example/x")}, ""},
        LinkCase{"Mail", "mailto:a@b.example", true, {QUrl("mailto:a@b.example")}, ""},
        LinkCase{"Blank", "  ", true, {}, ""},
        LinkCase{"OtherScheme", "file:///etc/passwd", true, {}, "无法打开链接: file:///etc/passwd"},
        LinkCase{"Script", "javascript:alert(1)", true, {}, "无法打开链接: javascript:alert(1)"},
        LinkCase{"DesktopFails", "http://a.example", false, {QUrl("http://a.example")}, "无法打开链接: http://a.example"}),
    [](const auto& info) { return std::string(info.param.name); });

// The chip's attribute holds a web address on purpose: it must not be taken for the link's target.
TEST(CardPanels, TappingAChipOpensNothing) {
  testing::PanelsTestServices s;
  QTemporaryDir logDir;
  testing::LogCapture log(logDir.path(), s.clock);
  CardMarkdownLinks links;
  links.setServices(&s.services);
  links.open(markdownCodeElementLink(0, {{QStringLiteral("factname"), QStringLiteral("https://a.example")}}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.opener.openedUrls.isEmpty());
  EXPECT_FALSE(log.contains(QStringLiteral("链接")));
}

}  // namespace
}  // namespace dorvane
