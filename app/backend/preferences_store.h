#pragma once

// The operations of a key-value preferences store. Values are texts, flags, integers, reals and lists of texts,
// held as QVariant (QString, bool, qint64, double, QStringList).
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace dorvane {

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  virtual QCoro::Task<void> setValue(QString key, QVariant value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
  virtual QCoro::Task<void> clear() = 0;
  // Every stored value by key. A store whose data does not parse throws FormatError.
  virtual QCoro::Task<QVariantMap> getAll() = 0;
};

}  // namespace dorvane
