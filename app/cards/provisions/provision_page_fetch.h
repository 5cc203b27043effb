#pragma once

// One page of a legal-provision task as the paged panel takes it: the provisions in their QML form.
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "cards/detail/paged_task_search.h"
#include "cards/detail/result_card_detail_records.h"

namespace dorvane {

class Request;

QCoro::Task<TaskSearchPage> fetchProvisionPage(Request& request, QString taskId, QStringList selection, int page);

// A provision as its card shows it: the record's fields with "title", "metaLine", "articleText", the state
// badge's "badgeColor" and "badgeBackground", and "openable" (it has a law identifier).
QVariantMap provisionCardForm(const LegalProvisionItem& item);

}  // namespace dorvane
