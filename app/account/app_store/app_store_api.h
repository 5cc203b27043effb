#pragma once

// The app store's one backend call: the list of the applications it offers.
#include <qcoro/qcorotask.h>

#include <QList>

#include "account/app_store/store_app_item.h"

namespace dorvane {

class Request;

class AppStoreApi {
 public:
  static constexpr char kListPath[] = "/vellomir/apps/list";

  explicit AppStoreApi(Request& request) : request_(request) {}
  virtual ~AppStoreApi() = default;

  // The entries of the answer's "data" list that parse, in the store's order; empty when "data" is no list.
  // A failed call throws what the request client throws; an envelope it lets through with a failure code
  // throws RequestException with the envelope's message.
  virtual QCoro::Task<QList<StoreAppItem>> fetchStoreApps();

 private:
  Request& request_;
};

}  // namespace dorvane
