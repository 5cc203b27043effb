// The failure reason of a store action's error.
#include "skills/store/store_failure_reason.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The rows holding markers of two rules pin the order of the rules; the rows without a marker come
// back unchanged, the empty text included.
TEST(StoreFailureReasonTest, FirstMatchingRuleOnTheLowerCasedText) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"Connection TIMEOUT after 30 s", "超时"},  // timeout wins over connection
      {"operation timed out", "超时"},
      {"Socket closed", "网络异常"},
      {"Network is unreachable", "网络异常"},
      {"Failed host lookup: cdn", "网络异常"},
      {"connection refused (HTTP 502)", "网络异常"},  // network wins over http
      {"HTTP 404", "服务端错误"},
      {"got 500", "服务端错误"},
      {"bad Status code", "服务端错误"},
      {"技能包内容为空", "技能包内容为空"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storeFailureReason(QString::fromUtf8(c.text)), QString::fromUtf8(c.reason)) << c.text;
  }
}

TEST(StoreFailureReasonTest, LongTextsAreCutTo200UnitsWithoutSplittingAPair) {
  // The character is one UTF-16 unit though three bytes in UTF-8, so this text is exactly at the
  // limit; with four more characters it has 204 units and is cut.
  const QString exactly200(200, u'错');
  EXPECT_EQ(storeFailureReason(exactly200), exactly200);
  EXPECT_EQ(storeFailureReason(exactly200 + QStringLiteral("再多一点")), exactly200);
  // A pair straddling the cut is left out whole.
  const QString pairAtTheCut = QString(199, u'a') + QString::fromUtf8("😀") + QStringLiteral("tail");
  // The emoji takes units 200 and 201, so a cut at 200 would leave half a pair; 199 units remain.
  EXPECT_EQ(storeFailureReason(pairAtTheCut), QString(199, u'a'));
}

TEST(StoreFailureReasonTest, ErrorObjectsByTheirText) {
  EXPECT_EQ(storeFailureReason(std::make_exception_ptr(std::runtime_error("read timed out"))), QStringLiteral("超时"));
  EXPECT_EQ(storeFailureReason(std::exception_ptr()), QString());
}

}  // namespace
}  // namespace dorvane
