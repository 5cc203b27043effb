#pragma once

// The state of the case dialog: one case's detail and its similar cases, fetched again whenever the dialog moves
// to another case. Every fetch raises a counter, and a reply is applied only while the counter still holds the
// value its fetch set, so the last case asked for wins whatever order the replies come in.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cards/card_services.h"
#include "cards/detail/result_card_detail_records.h"

namespace dorvane {

class CaseDetailDialogController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)
  // The case tapped, as the opening card names it.
  Q_PROPERTY(QString caseId READ caseId WRITE setCaseId NOTIFY inputChanged)
  Q_PROPERTY(QString caseName READ caseName WRITE setCaseName NOTIFY inputChanged)
  Q_PROPERTY(QString currentCaseId READ currentCaseId NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
  Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY stateChanged)
  Q_PROPERTY(bool similarLoading READ similarLoading NOTIFY stateChanged)
  // The shell's heading.
  Q_PROPERTY(QString title READ title NOTIFY stateChanged)
  // The loaded case: its name ("未命名案例" when it has none), court, identifier and date, keywords, sections
  // ({title, summary, content}, blank texts as empty strings) and similar cases ({caseId, caseName, meta,
  // keyWords}).
  Q_PROPERTY(QString headerName READ headerName NOTIFY stateChanged)
  Q_PROPERTY(QString headerInfo READ headerInfo NOTIFY stateChanged)
  Q_PROPERTY(QStringList keyWords READ keyWords NOTIFY stateChanged)
  Q_PROPERTY(QVariantList sections READ sections NOTIFY stateChanged)
  Q_PROPERTY(QVariantList similarCases READ similarCases NOTIFY stateChanged)

 public:
  // Where the dialog's data comes from: the backend's detail requests unless a test says otherwise.
  struct Source {
    std::function<QCoro::Task<CaseDetailInfo>(QString caseId)> fetchDetail;
    std::function<QCoro::Task<QList<SimilarCaseItem>>(QString caseId)> fetchSimilar;
  };

  explicit CaseDetailDialogController(QObject* parent = nullptr);
  ~CaseDetailDialogController() override;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);
  QString caseId() const { return caseId_; }
  void setCaseId(const QString& caseId);
  QString caseName() const { return caseName_; }
  void setCaseName(const QString& caseName);
  void setSource(Source source) { source_ = std::move(source); }

  QString currentCaseId() const { return currentCaseId_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool hasDetail() const { return detail_.has_value(); }
  bool similarLoading() const { return similarLoading_; }
  QString title() const;
  QString headerName() const;
  QString headerInfo() const;
  QStringList keyWords() const;
  QVariantList sections() const;
  QVariantList similarCases() const;
  int requestCounter() const { return requestCounter_; }

  // Starts the dialog on its case (once its inputs are set); later calls change nothing.
  void start();
  // Fetches the current case again (the retry of the failure view).
  Q_INVOKABLE void load();
  // Moves to a recommended case; its own case and an empty identifier change nothing.
  Q_INVOKABLE void openSimilar(const QString& caseId, const QString& caseName);

  void classBegin() override {}
  void componentComplete() override;

  // Joined parts of the header and of a similar case's card: blank parts left out.
  static QString joinCaseInfo(const QStringList& parts, const QString& separator);

 signals:
  void servicesChanged();
  void inputChanged();
  void stateChanged();
  // The body goes back to its top (a move to another case).
  void scrollToTopRequested();

 private:
  QCoro::Task<void> runLoad(int request, QString caseId);
  bool isCurrent(int request) const { return request == requestCounter_; }
  Source defaultSource() const;

  QPointer<CardServices> services_;
  QString caseId_;
  QString caseName_;
  bool complete_ = false;
  bool started_ = false;
  Source source_;

  QString currentCaseId_;
  QString fallbackName_;
  std::optional<CaseDetailInfo> detail_;
  QList<SimilarCaseItem> similar_;
  bool loading_ = true;
  bool failed_ = false;
  bool similarLoading_ = false;
  int requestCounter_ = 0;
};

}  // namespace dorvane
