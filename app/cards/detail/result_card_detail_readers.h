#pragma once

// How the detail records are read from the backend's answers. Every field goes through one of the readers
// below, so that a missing or mistyped value becomes an empty one and never an error. Included by the requests
// and by tests only (it brings in the JSON header).
#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "backend/json_text.h"
#include "cards/detail/filter_conditions.h"
#include "cards/detail/result_card_detail_records.h"

namespace dorvane::detail_readers {

// Null gives the empty text, a text itself, anything else its compact JSON text (12 gives "12"); not trimmed.
QString readString(const Json& value);
// An integer as it is, another number truncated towards zero, anything else parsed from its text; 0 when it
// does not parse.
qint64 readInt(const Json& value);
// The texts of an array's elements (null as the empty text), trimmed, empty ones dropped; else an empty list.
QStringList readStringList(const Json& value);
// An object as it is; anything else gives an empty object.
Json readMap(const Json& value);
// One record per element of an array that is an object, in order; anything else gives an empty list.
template <typename Record>
QList<Record> readMapList(const Json& value, const std::function<Record(const Json&)>& build) {
  QList<Record> records;
  if (!value.is_array()) return records;
  for (const Json& element : value) {
    if (element.is_object()) records.append(build(element));
  }
  return records;
}
// An object of categories, each an object of option counts, in the answer's order; categories whose value is
// not an object are skipped; anything else gives no categories.
FilterCategories readFilter(const Json& value);

// Throws ResultCardDetailError when the answer's "success" is the literal false.
void throwIfBusinessError(const Json& reply);

// The records, each built from the answer's "data" (any value).
CaseSearchPage caseSearchPageFrom(const Json& data);
CaseDetailInfo caseDetailFrom(const Json& data);
QList<SimilarCaseItem> similarCasesFrom(const Json& data);
LegalProvisionPage legalProvisionPageFrom(const Json& data);
LegalProvisionContent legalContentFrom(const Json& data);
// None when `data` is not an object.
std::optional<FactHoverInfo> factHoverFrom(const Json& data);

// The "conditions" array of a page request.
Json conditionsJson(const FilterConditions& conditions);

}  // namespace dorvane::detail_readers
