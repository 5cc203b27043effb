#pragma once

// One page of a case-search task as the paged panel takes it: the cases in their QML form.
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "cards/detail/paged_task_search.h"
#include "cards/detail/result_card_detail_records.h"

namespace dorvane {

class Request;

QCoro::Task<TaskSearchPage> fetchCaseSearchPage(Request& request, QString fetchId, QStringList selection, int page);

// A case as its card shows it: the record's fields with "title", "metaLine" and "openable" (it has an identifier).
QVariantMap caseCardForm(const CaseSearchItem& item);

}  // namespace dorvane
