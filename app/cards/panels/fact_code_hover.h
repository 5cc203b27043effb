#pragma once

// One fact-code chip's hover (QML type FactCodeHover, made over each chip of a card's markdown): resting on a chip
// that cites an article for 500 ms opens its popover and asks the backend for the article's summary; leaving the
// chip and the popover closes it 150 ms later. Only the reply to the latest request is shown; one arriving after
// the popover closed, after a newer request or after the chip went away is dropped.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cards/panels/fact_code_reference.h"

namespace dorvane {

class AppTimer;
class CardServices;

class FactCodeHover : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)
  // The chip's link (markdownCodeElementLink): what it cites.
  Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
  Q_PROPERTY(bool valid READ valid NOTIFY linkChanged)
  // The popover is shown.
  Q_PROPERTY(bool open READ isOpen NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
  Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY stateChanged)
  // The card's texts (fact_code_popover.h).
  Q_PROPERTY(QString missingText READ missingText NOTIFY stateChanged)
  Q_PROPERTY(QString title READ title NOTIFY stateChanged)
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(QColor stateColor READ stateColor NOTIFY stateChanged)
  Q_PROPERTY(QColor stateBackground READ stateBackground NOTIFY stateChanged)
  Q_PROPERTY(QStringList metaItems READ metaItems NOTIFY stateChanged)
  Q_PROPERTY(QString implementLine READ implementLine NOTIFY stateChanged)
  Q_PROPERTY(QString articleText READ articleText NOTIFY stateChanged)

 public:
  static constexpr std::chrono::milliseconds kOpenDelay{500};
  static constexpr std::chrono::milliseconds kCloseDelay{150};

  // The summary of an article, or nothing when the backend has none; throws when the request fails.
  using Fetch = std::function<QCoro::Task<std::optional<QVariantMap>>(QString factName, QString factCnOrder)>;

  explicit FactCodeHover(QObject* parent = nullptr);
  ~FactCodeHover() override;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);
  QString link() const { return link_; }
  void setLink(const QString& link);
  const FactCodeReference& reference() const { return reference_; }
  bool valid() const { return reference_.isValid(); }
  // Replaces the backend's request (tests).
  void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

  bool isOpen() const { return open_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool hasInfo() const { return info_.has_value(); }
  const std::optional<QVariantMap>& info() const { return info_; }
  QString missingText() const;
  QString title() const;
  QString state() const;
  QColor stateColor() const;
  QColor stateBackground() const;
  QStringList metaItems() const;
  QString implementLine() const;
  QString articleText() const;

  Q_INVOKABLE void chipEntered();
  Q_INVOKABLE void chipExited();
  Q_INVOKABLE void popoverEntered();
  Q_INVOKABLE void popoverExited();
  // The chip went off screen: timers stopped, popover removed.
  Q_INVOKABLE void chipGone();
  // Where the popover goes, in window coordinates: {x, y, opensUp}.
  Q_INVOKABLE QVariantMap placement(const QRectF& chip, const QSizeF& window, double popoverHeight) const;

 signals:
  void servicesChanged();
  void linkChanged();
  void stateChanged();

 private:
  AppTimer& timer(std::unique_ptr<AppTimer>& slot, void (FactCodeHover::*fired)());
  void openPopover();
  void closeFired();
  void removeOverlay();
  QCoro::Task<void> request(int token);

  QPointer<CardServices> services_;
  QString link_;
  FactCodeReference reference_;
  Fetch fetch_;
  std::unique_ptr<AppTimer> openTimer_;
  std::unique_ptr<AppTimer> closeTimer_;
  bool open_ = false;
  bool hoveringPopover_ = false;
  bool loading_ = false;
  bool failed_ = false;
  std::optional<QVariantMap> info_;
  int token_ = 0;
  bool gone_ = false;
};

}  // namespace dorvane
