#pragma once

// Sent feedback as the backend lists it, read leniently: a record that is not a map is skipped, missing fields
// read as empty.
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "backend/json_text.h"

namespace dorvane {

struct FeedbackItem {
  QString content;        // as sent, not trimmed
  QString contact;        // trimmed
  QStringList materials;  // storage keys of the attached images
  QString createTime;     // trimmed; an ISO 8601 text or whatever the backend gave

  // None for a value that is not a map. Materials come from "materialsList" when it is a list (null elements
  // dropped), else from the ";"-separated "materials" text; blank keys are dropped either way.
  static std::optional<FeedbackItem> tryParse(const Json& value);

  friend bool operator==(const FeedbackItem&, const FeedbackItem&) = default;
};

// One page of the list: its records in reply order and the total the backend counts.
struct FeedbackPage {
  QList<FeedbackItem> items;
  int totalCount = 0;

  // From the reply's "data": not a map → empty with total 0; "list" read item by item when it is a list;
  // "totalCount" when it is a number (fractions dropped), else the number of items read.
  static FeedbackPage fromData(const Json& data);
};

}  // namespace dorvane
