#pragma once

// The state of the law dialog: the law's full text, the article the opening provision names (brought into view
// and marked for 3 seconds), and the search within the text with its hits, counter and previous/next moves.
// Waits run on the services' clock; every wait checks afterwards that the dialog is still open.
#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cards/card_services.h"
#include "cards/detail/result_card_detail_records.h"
#include "cards/provisions/law_article_list_model.h"

namespace dorvane {

class AppTimer;

class LawContentDialogController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QString factId READ factId WRITE setFactId NOTIFY inputChanged)
  Q_PROPERTY(QString factName READ factName WRITE setFactName NOTIFY inputChanged)
  Q_PROPERTY(QString factOrder READ factOrder WRITE setFactOrder NOTIFY inputChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool hasContent READ hasContent NOTIFY stateChanged)
  Q_PROPERTY(QString title READ title NOTIFY stateChanged)
  Q_PROPERTY(QString lawName READ lawName NOTIFY stateChanged)
  // [{label, value}] in the order shown, blank values as "-".
  Q_PROPERTY(QVariantList metadata READ metadata NOTIFY stateChanged)
  Q_PROPERTY(QObject* articles READ articlesObject CONSTANT)
  Q_PROPERTY(int articleCount READ articleCount NOTIFY stateChanged)
  Q_PROPERTY(QString query READ query NOTIFY searchChanged)
  Q_PROPERTY(int matchCount READ matchCount NOTIFY searchChanged)
  Q_PROPERTY(int currentMatch READ currentMatch NOTIFY searchChanged)
  // "i/n", "0/0" without hits.
  Q_PROPERTY(QString counterText READ counterText NOTIFY searchChanged)
  Q_PROPERTY(int locatedIndex READ locatedIndex NOTIFY locatedChanged)

 public:
  static constexpr std::chrono::milliseconds kLocateDelay{200};
  static constexpr std::chrono::milliseconds kLayoutDelay{100};
  static constexpr std::chrono::milliseconds kScrollDuration{300};
  static constexpr std::chrono::milliseconds kLocatedMarking{3000};
  static constexpr double kLocateAlignment = 0.05;
  static constexpr double kMatchAlignment = 0.1;

  using Fetch = std::function<QCoro::Task<LegalProvisionContent>(QString factId)>;

  explicit LawContentDialogController(QObject* parent = nullptr);
  ~LawContentDialogController() override;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);
  QString factId() const { return factId_; }
  void setFactId(const QString& value);
  QString factName() const { return factName_; }
  void setFactName(const QString& value);
  QString factOrder() const { return factOrder_; }
  void setFactOrder(const QString& value);
  // Where the law comes from: the backend's full-text request unless a test says otherwise.
  void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

  bool loading() const { return loading_; }
  bool error() const { return error_; }
  bool hasContent() const { return content_.has_value(); }
  QString title() const;
  QString lawName() const;
  QVariantList metadata() const;
  LawArticleListModel& articleModel() { return model_; }
  QObject* articlesObject() { return &model_; }
  int articleCount() const { return model_.rowCount(); }
  QString query() const { return query_; }
  int matchCount() const { return static_cast<int>(model_.matches().size()); }
  int currentMatch() const { return model_.currentMatch(); }
  QString counterText() const;
  int locatedIndex() const { return model_.located(); }

  void start();
  Q_INVOKABLE void load();
  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void goNext();
  Q_INVOKABLE void goPrev();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void servicesChanged();
  void inputChanged();
  void stateChanged();
  void searchChanged();
  void locatedChanged();
  // The view lays the article out (positions itself so that it exists), before the scroll.
  void layoutArticleRequested(int index);
  // The view scrolls, over `durationMs`, so that the article's top lands at `alignment` of its height; nothing
  // when the article is not laid out.
  void scrollToArticleRequested(int index, double alignment, int durationMs);

 private:
  QCoro::Task<void> runLoad(QString factId);
  QCoro::Task<void> locateThenHighlight(int index);
  QCoro::Task<bool> scrollToArticle(int index, double alignment);
  void maybeLocate();
  void scrollToCurrentAfterFrame();
  Clock& clock() const;

  QPointer<CardServices> services_;
  QString factId_;
  QString factName_;
  QString factOrder_;
  bool complete_ = false;
  bool started_ = false;
  Fetch fetch_;

  std::optional<LegalProvisionContent> content_;
  bool loading_ = true;
  bool error_ = false;
  int loadGeneration_ = 0;
  LawArticleListModel model_;
  QString query_;
  std::unique_ptr<AppTimer> markTimer_;
};

}  // namespace dorvane
