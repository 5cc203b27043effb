/*
 * Runs tables of inputs and expected texts through the account dialogs' formatting functions.
 * Date-times come out in local time, so those tests first fix the process's time zone with a guard
 * that restores it on leaving. The zone is shared by the whole process, so nothing that depends on
 * another zone may run beside them.
 */
#include "account/orders/account_display_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <QVariantMap>

namespace dorvane {
namespace {

// Local time is this zone while the object lives.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied into a string because the setenv below may invalidate the text getenv points to.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", zone, 1);
    // Makes the C library read the changed TZ.
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from being set to an empty text and is
  // restored with unsetenv.
  std::optional<std::string> previous_;
};

TEST(AccountDisplayTextTest, DateTimesAreShownInLocalTime) {
  const ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    const char* text;
    const char* shown;
  };
  // 23:04:05 at -03:00 is 02:04:05 UTC on the next day, and eight hours more give 10:04:05.
  // Fractions of a second are cut, not rounded. Month 13 and a leading space make a text
  // unreadable as a date-time, so it comes back unchanged.
  const Case cases[] = {
      {"2025-03-01T02:04:05Z", "2025-03-01 10:04:05"},
      {"2025-03-01T02:04:05.987Z", "2025-03-01 10:04:05"},
      {"2025-02-28T23:04:05-03:00", "2025-03-01 10:04:05"},
      {"2025-03-01T10:04:05+0800", "2025-03-01 10:04:05"},
      {"2025-03-01 10:04:05", "2025-03-01 10:04:05"},  // no zone: already local
      {"2025-03-01T10:04", "2025-03-01 10:04:00"},     // seconds left out
      {"2025-03-01T02:04Z", "2025-03-01 10:04:00"},
      {"2025-03-01", "2025-03-01 00:00:00"},
      {"2024-12-31T20:00:00Z", "2025-01-01 04:00:00"},  // the zone moves the day and the year
      {"", "-"},
      {"昨天", "昨天"},
      {"2025-13-01T00:00:00Z", "2025-13-01T00:00:00Z"},
      {" 2025-03-01T02:04:05Z", " 2025-03-01T02:04:05Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatBackendDateTime(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
  }
}

// New York is five hours behind UTC in March's first days and four in July, so a fixed offset
// would fail one of the two lines.
TEST(AccountDisplayTextTest, TheSameInstantFollowsTheLocalZone) {
  const ScopedTimeZone zone("America/New_York");
  EXPECT_EQ(formatBackendDateTime(QStringLiteral("2025-03-01T02:04:05Z")), QStringLiteral("2025-02-28 21:04:05"));
  EXPECT_EQ(formatBackendDateTime(QStringLiteral("2025-07-01T12:00:00Z")), QStringLiteral("2025-07-01 08:00:00"));
}

TEST(AccountDisplayTextTest, AmountsHaveTwoDecimalsRoundedHalfAwayFromZero) {
  struct Case {
    double value;
    const char* shown;
  };
  // 9.995 becomes the hundredths "999" with a 5 after them; the carry turns them into "1000",
  // shown as "10.00". -0.004 leaves "000", which drops the sign.
  const Case cases[] = {
      {99, "99.00"},
      {99.5, "99.50"},
      {1234.567, "1234.57"},   // no digit grouping
      {0, "0.00"},
      {0.5, "0.50"},
      {1.005, "1.01"},         // the binary value is 1.00499…; the written 1.005 rounds up
      {2.675, "2.68"},
      {0.125, "0.13"},
      {0.124999, "0.12"},
      {9.995, "10.00"},        // the carry reaches the integer digits
      {999.999, "1000.00"},
      {-1.005, "-1.01"},       // away from zero
      {-2.5, "-2.50"},
      {-0.004, "0.00"},        // no "-0.00"
      {0.001, "0.00"},
      {12345678901234.0, "12345678901234.00"},
      {1e21, "1000000000000000000000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatAmount(c.value), QString::fromLatin1(c.shown)) << c.value;
}

TEST(AccountDisplayTextTest, AmountValuesKeepTextsAndShowDashForNone) {
  struct Case {
    QVariant value;
    const char* shown;
  };
  // The number 99.5 gains a decimal while the text "99.5" stays. A variant holding a null QString
  // is itself not null, so it shows as empty and not as a dash.
  const Case cases[] = {
      {QVariant(99), "99.00"},
      {QVariant(qint64(100)), "100.00"},
      {QVariant(99.5), "99.50"},
      {QVariant(QStringLiteral("99.5")), "99.5"},
      {QVariant(QStringLiteral("免费")), "免费"},
      {QVariant(QString()), ""},
      {QVariant(), "-"},
      {QVariant::fromValue(nullptr), "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatAmountValue(c.value), QString::fromUtf8(c.shown)) << c.shown;
  EXPECT_EQ(textOrDash(QVariant()), QStringLiteral("-"));
  EXPECT_EQ(textOrDash(QVariant(QStringLiteral("微信"))), QStringLiteral("微信"));
  EXPECT_EQ(textOrDash(QVariant(42)), QStringLiteral("42"));
}

}  // namespace
}  // namespace dorvane
