#pragma once

// The expert detail dialog: everything about one expert, the update of its role file while the backend offers a
// version that is not on disk, and the ways into a consultation (with or without a recommended question). The
// dialog (ExpertDetailDialog.qml) binds to it; closing in any way ends with `closed`.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/experts/expert.h"
#include "backend/service_lifetime.h"

namespace dorvane {

class MessageBarService;

class ExpertDetailController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the expert store")
  Q_PROPERTY(QVariantMap avatar READ avatar CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(bool hasTitle READ hasTitle CONSTANT)
  // "v" + version; "" hides the chip.
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  // the used count + " 次咨询"
  Q_PROPERTY(QString usedCountText READ usedCountText CONSTANT)
  // The trimmed description; "" hides it.
  Q_PROPERTY(QString description READ description CONSTANT)
  Q_PROPERTY(QStringList expertise READ expertise CONSTANT)
  Q_PROPERTY(QStringList questions READ questions CONSTANT)
  // Asked again whenever the dialog's state changes.
  Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY stateChanged)
  Q_PROPERTY(bool updating READ updating NOTIFY stateChanged)

 public:
  struct Ports {
    std::function<QCoro::Task<std::optional<QString>>(Expert)> refreshRoleMarkdown;
    std::function<bool(const Expert&)> hasUpdate;
    MessageBarService& messages;
    // Run after the dialog has closed.
    std::function<void()> consult;
    std::function<void(const QString& question)> askQuestion;
    // The expert services' lifetime: an update still running when they go ends without a word.
    ServiceLifetime::Token services = {};
  };

  ExpertDetailController(Expert expert, Ports ports, QObject* parent = nullptr);

  const Expert& expert() const { return expert_; }
  QVariantMap avatar() const;
  QString title() const { return expert_.displayTitle(); }
  QString name() const { return expert_.name; }
  bool hasTitle() const { return expert_.hasTitle(); }
  QString versionText() const;
  QString usedCountText() const;
  QString description() const;
  QStringList expertise() const;
  QStringList questions() const;
  bool hasUpdate() const;
  bool updating() const { return updating_; }

  // Refreshes the role file, then shows "已更新到最新版本" or "更新失败，请稍后重试" (nothing once the dialog or the
  // services are gone).
  QCoro::Task<void> handleUpdate();

  Q_INVOKABLE void update();
  // Close, then consult without a question / with recommended question `index`.
  Q_INVOKABLE void consult();
  Q_INVOKABLE void ask(int index);
  // The close button or a click outside.
  Q_INVOKABLE void close();

 signals:
  void stateChanged();
  // The dialog should close now (QML closes its popup).
  void closeRequested();
  // Emitted once, when the dialog has closed, before any consultation starts.
  void closed();

 private:
  void finish(std::function<void()> then);

  Expert expert_;
  Ports ports_;
  bool updating_ = false;
  bool closed_ = false;
};

}  // namespace dorvane
