/*
 * Posts an empty object to the list path and turns the reply's entries into store items.
 */
#include "account/app_store/app_store_api.h"

#include "backend/request.h"
#include "skills/store/store_reply.h"

namespace dorvane {

QCoro::Task<QList<StoreAppItem>> AppStoreApi::fetchStoreApps() {
  const Json envelope = co_await request_.post(QString::fromLatin1(kListPath), Json::object());
  const Json& data = storeReplyData(envelope);
  QList<StoreAppItem> apps;
  if (!data.is_array()) co_return apps;
  for (const Json& entry : data) {
    // A refused entry is skipped, so it does not cost the rest.
    if (std::optional<StoreAppItem> item = StoreAppItem::tryParse(entry)) apps.append(std::move(*item));
  }
  co_return apps;
}

}  // namespace dorvane
