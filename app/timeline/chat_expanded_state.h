#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace dorvane {

// Which thinking blocks and tool-call items the user opened, for the application's lifetime.
class ChatExpandedState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  const QSet<QString>& keys() const { return keys_; }
  Q_INVOKABLE bool contains(const QString& key) const { return keys_.contains(key); }
  Q_INVOKABLE void toggle(const QString& key);

 signals:
  void changed();

 private:
  QSet<QString> keys_;
};

}  // namespace dorvane
