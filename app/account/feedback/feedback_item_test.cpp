// Sent feedback as the list reads it: records read leniently, pages and their totals, and each record's line of
// details (local time, image count, contact).
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "account/feedback/feedback_item.h"
#include "account/feedback/feedback_records_model.h"

namespace dorvane {
namespace {

// Malformed text makes Json::parse throw, so the cases have to be valid JSON even where they are
// not valid records.
Json feedbackJson(const char* text) { return Json::parse(text); }

// A case without a value expects the record to be refused; `{}` expects one with empty fields. A
// "materialsList" that is a string is not split: only a list counts there, and the ";" form
// belongs to "materials".
TEST(FeedbackItemTest, RecordsAreReadLeniently) {
  const struct {
    const char* json;
    std::optional<FeedbackItem> expected;
  } cases[] = {
      {R"("not a map")", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([{"content":"x"}])", std::nullopt},
      {R"({})", FeedbackItem{}},
      {R"({"content":"  原文保留  ","contact":"  微信 abc  ","createTime":" 2026-01-05T09:00:00Z "})",
       FeedbackItem{QStringLiteral("  原文保留  "), QStringLiteral("微信 abc"), {}, QStringLiteral("2026-01-05T09:00:00Z")}},
      // Two keys and a blank piece.
      {R"({"materials":" k1 ; ;k2;"})", FeedbackItem{{}, {}, {QStringLiteral("k1"), QStringLiteral("k2")}, {}}},
      // The list wins over the text; null and blank elements dropped, others as text.
      {R"({"materialsList":["a", null, " ", " b ", 7],"materials":"x;y"})",
       FeedbackItem{{}, {}, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("7")}, {}}},
      {R"({"materialsList":"a;b"})", FeedbackItem{{}, {}, {}, {}}},
      {R"({"content":12,"contact":null,"createTime":1767600000})",
       FeedbackItem{QStringLiteral("12"), {}, {}, QStringLiteral("1767600000")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The defaulted comparison covers every field, so a field left out of an expected item is
    // checked to be empty.
    EXPECT_EQ(FeedbackItem::tryParse(feedbackJson(c.json)), c.expected);
  }
}

// A numeric total stands even when it differs from the records read: 25 beside three parsed items.
// The text "25" is not a number, so the count of items, 2, is used. 12.9 drops to 12.
TEST(FeedbackItemTest, PagesCountTheirTotal) {
  const struct {
    const char* json;
    int items;
    int total;
  } cases[] = {
      {R"({"list":[{},{},"skipped",{}],"totalCount":25})", 3, 25},
      {R"({"list":[{},{}]})", 2, 2},
      {R"({"list":[{},{}],"totalCount":"25"})", 2, 2},
      {R"({"list":[{}],"totalCount":12.9})", 1, 12},
      {R"({"list":"no list","totalCount":3})", 0, 3},
      {R"([{}])", 0, 0},
      {R"(null)", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const FeedbackPage page = FeedbackPage::fromData(feedbackJson(c.json));
    EXPECT_EQ(page.items.size(), c.items);
    EXPECT_EQ(page.totalCount, c.total);
  }
}

// Sets the process's time zone for one scope and puts the former one back. The environment is
// shared by the whole process, so this must not overlap with threads that read it.
class FeedbackTimeZone {
 public:
  explicit FeedbackTimeZone(const char* zone) {
    // Copied into a string, because setenv may invalidate the pointer getenv returned.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", zone, 1);
    // Makes the C library read TZ again; local times could otherwise still follow the former zone.
    tzset();
  }
  ~FeedbackTimeZone() {
    // An unset TZ is restored as unset, since an empty value would mean something else to the C
    // library.
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(FeedbackRecordsModelTest, DetailsOfARecord) {
  // Shanghai is eight hours ahead of UTC, so 01:02:03Z shows as 09:02:03. A time without an offset
  // is taken as local and keeps its hour, and text that is no time is shown unchanged.
  const FeedbackTimeZone zone("Asia/Shanghai");
  const struct {
    QString createTime;
    QString shown;
  } times[] = {
      {QString(), QStringLiteral("-")},
      {QStringLiteral("2026-01-05T01:02:03Z"), QStringLiteral("2026-01-05 09:02:03")},
      {QStringLiteral("2026-01-05T01:02:03.456+00:00"), QStringLiteral("2026-01-05 09:02:03")},
      {QStringLiteral("2026-01-05T09:02:03"), QStringLiteral("2026-01-05 09:02:03")},
      {QStringLiteral("昨天"), QStringLiteral("昨天")},
  };
  for (const auto& c : times) EXPECT_EQ(FeedbackRecordsModel::timeText(c.createTime), c.shown) << c.createTime.toStdString();

  // Dereferencing is valid because tryParse gives a value for any JSON map.
  FeedbackItem item = *FeedbackItem::tryParse(feedbackJson(R"({"materials":"k1;;k2","contact":"   "})"));
  EXPECT_EQ(FeedbackRecordsModel::imageText(item), QStringLiteral("含 2 张图片"));
  EXPECT_EQ(FeedbackRecordsModel::contactText(item), QString()) << "a contact of spaces shows nothing";
  item = *FeedbackItem::tryParse(feedbackJson(R"({"contact":" 138 "})"));
  EXPECT_EQ(FeedbackRecordsModel::imageText(item), QString());
  EXPECT_EQ(FeedbackRecordsModel::contactText(item), QStringLiteral("联系方式：138"));
}

}  // namespace
}  // namespace dorvane
