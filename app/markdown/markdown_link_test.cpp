/*
 * Runs the link coroutine against a fake opener and a captured log, then compares the addresses
 * the opener received and the warnings written. One test walks a table of links, the other covers
 * a failed open and a caller's own prefix.
 */
#include "markdown/markdown_link.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/fake_url_opener.h"
#include "testing/log_capture.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

struct LinkCase {
  const char* link;
  const char* opened;  // empty: nothing handed to the desktop
  const char* logged;  // empty: nothing logged
};

TEST(OpenMarkdownLinkTest, OnlyWebAndMailAddressesOpen) {
  const LinkCase cases[] = {
      {"https://e.cn/a?b=1", "https://e.cn/a?b=1", ""},
      {"  http://e.cn  ", "http://e.cn", ""},
      {"mailto:a@b.cn", "mailto:a@b.cn", ""},
      {"", "", ""},
      {"   ", "", ""},
      {"file:///etc/passwd", "", "Invalid link: file:///etc/passwd"},
      {"javascript:alert(1)", "", "Invalid link: javascript:alert(1)"},
      {"relative/path", "", "Invalid link: relative/path"},
      {"http://[bad", "", "Invalid link: http://[bad"},
  };
  QTemporaryDir dir;
  testing::VirtualClock clock;
  for (const LinkCase& c : cases) {
    testing::LogCapture log(dir.path(), clock);
    // A new opener for each case, so `openedUrls` holds nothing from the case before.
    FakeUrlOpener opener;
    testing::runTask(openMarkdownLink(opener, QString::fromUtf8(c.link)));
    QStringList opened;
    for (const QUrl& url : opener.openedUrls) opened << url.toString();
    // An empty `opened` stands for an empty list, not for a list holding one empty string.
    EXPECT_EQ(opened, QString::fromUtf8(c.opened).isEmpty() ? QStringList() : QStringList{QString::fromUtf8(c.opened)})
        << c.link;
    if (QString::fromUtf8(c.logged).isEmpty()) {
      // Both default prefixes contain "link", so the word's absence shows that neither warning was
      // logged.
      EXPECT_FALSE(log.contains(QStringLiteral("link"))) << c.link << log.text().toStdString();
    } else {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << c.link << log.text().toStdString();
    }
  }
}

TEST(OpenMarkdownLinkTest, AFailedOpenIsLoggedAndTheCallerChoosesThePrefix) {
  QTemporaryDir dir;
  testing::VirtualClock clock;
  testing::LogCapture log(dir.path(), clock);
  FakeUrlOpener opener;
  // The https address passes the scheme check, so the warning can only come from the failed open.
  opener.answer = false;
  testing::runTask(openMarkdownLink(opener, QStringLiteral("https://e.cn")));
  EXPECT_TRUE(log.contains(QStringLiteral("Unable to open link: https://e.cn")));
  // ftp is refused before the opener is awaited, so the invalid prefix is logged although `answer`
  // is still false.
  testing::runTask(openMarkdownLink(opener, QStringLiteral("ftp://e.cn"), QStringLiteral("Invalid search result link: ")));
  EXPECT_TRUE(log.contains(QStringLiteral("Invalid search result link: ftp://e.cn")));
}

}  // namespace
}  // namespace dorvane
