/*
 * Turns the backend's JSON about sent feedback into values, reading odd input as empty rather than
 * failing. FeedbackPage::fromData hands the elements of "list" to FeedbackItem::tryParse, which
 * takes its texts through textMember and its image keys through materialsOf.
 */
#include "account/feedback/feedback_item.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dorvane {
namespace {

QString textMember(const Json& object, const char* key) { return textOf(member(object, key)); }

QStringList materialsOf(const Json& value) {
  QStringList keys;
  const Json& list = member(value, "materialsList");
  if (list.is_array()) {
    for (const Json& element : list) {
      if (element.is_null()) continue;
      const QString key = textOf(element).trimmed();
      if (!key.isEmpty()) keys.append(key);
    }
    // Even an empty list ends here, so the "materials" text is not a fallback for it.
    return keys;
  }
  const QString joined = textMember(value, "materials").trimmed();
  // " k1 ; ;k2;" splits into four pieces, of which k1 and k2 are kept.
  for (const QString& piece : joined.split(u';')) {
    const QString key = piece.trimmed();
    if (!key.isEmpty()) keys.append(key);
  }
  return keys;
}

}  // namespace

std::optional<FeedbackItem> FeedbackItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  FeedbackItem item;
  item.content = textMember(value, "content");
  item.contact = textMember(value, "contact").trimmed();
  item.materials = materialsOf(value);
  item.createTime = textMember(value, "createTime").trimmed();
  return item;
}

FeedbackPage FeedbackPage::fromData(const Json& data) {
  FeedbackPage page;
  if (!data.is_object()) return page;
  const Json& list = member(data, "list");
  if (list.is_array()) {
    for (const Json& element : list) {
      if (std::optional<FeedbackItem> item = FeedbackItem::tryParse(element)) page.items.append(std::move(*item));
    }
  }
  const Json& total = member(data, "totalCount");
  if (total.is_number()) {
    const double number = std::trunc(total.get<double>());
    constexpr double kMax = std::numeric_limits<int>::max();
    // Converting a double outside int's range is undefined, so the value is clamped first: 3e9
    // gives 2147483647. Clamping would let NaN through, hence its own case.
    page.totalCount = std::isnan(number) ? 0 : static_cast<int>(std::clamp(number, -kMax, kMax));
  } else {
    page.totalCount = static_cast<int>(page.items.size());
  }
  return page;
}

}  // namespace dorvane
