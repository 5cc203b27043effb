#pragma once

// What the application root needs of the model-access token service: a refresh now, the periodic refresh while
// logged in, and forgetting the stored configuration. The callbacks run after every successful or failed refresh.

#include <functional>

#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class ModelTokenService {
 public:
  using Callback = std::function<QCoro::Task<void>()>;

  virtual ~ModelTokenService() = default;

  virtual QCoro::Task<bool> forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                              Callback onRefreshFailed) = 0;
  virtual QCoro::Task<void> startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed,
                                             QString userId) = 0;
  virtual void stopAutoRefresh() = 0;
  virtual QCoro::Task<void> clearConfig() = 0;
};

}  // namespace dorvane
