/*
 * Checks errorText against a standard exception, a thrown int and a null pointer; the Chinese
 * message also shows that what() is decoded as UTF-8 without loss.
 */
#include "common/error_text.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

TEST(ErrorTextTest, NamesEveryKindOfErrorObject) {
  struct Case {
    std::exception_ptr error;
    QString text;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("连接被拒绝")), QStringLiteral("连接被拒绝")},
      {std::make_exception_ptr(42), QStringLiteral("unknown error")},
      {nullptr, QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(errorText(c.error), c.text);
}

}  // namespace
}  // namespace dorvane
