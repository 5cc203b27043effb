#pragma once

// What the output catalog lists: the session's viewable review and search cards (the first five until the user
// asks for all) and the working folder's output documents, each section folding on its own.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class CardServices;

// Cards listed before the link that shows the rest.
inline constexpr int kOutputCatalogCardLimit = 5;

struct OutputCatalogCardRows {
  int shown = 0;
  int hidden = 0;
  bool expandLink = false;    // "展开更多（hidden）"
  bool collapseLink = false;  // "收起"
  bool operator==(const OutputCatalogCardRows&) const = default;
};
OutputCatalogCardRows outputCatalogCardRows(int total, bool showAll);
QString outputCatalogExpandText(int hidden);

class OutputCatalogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* services READ servicesObject WRITE setServicesObject NOTIFY servicesChanged)
  // How many output documents are listed, and whether they are still being listed (or failed): then none show.
  Q_PROPERTY(int documentCount READ documentCount WRITE setDocumentCount NOTIFY documentsChanged)
  Q_PROPERTY(bool documentsLoading READ documentsLoading WRITE setDocumentsLoading NOTIFY documentsChanged)
  Q_PROPERTY(bool cardsExpanded READ cardsExpanded WRITE setCardsExpanded NOTIFY stateChanged)
  Q_PROPERTY(bool documentsExpanded READ documentsExpanded WRITE setDocumentsExpanded NOTIFY stateChanged)
  Q_PROPERTY(bool showAll READ showAll WRITE setShowAll NOTIFY stateChanged)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
  Q_PROPERTY(int cardCount READ cardCount NOTIFY cardsChanged)
  Q_PROPERTY(QString expandText READ expandText NOTIFY cardsChanged)
  Q_PROPERTY(bool collapseVisible READ collapseVisible NOTIFY cardsChanged)
  Q_PROPERTY(bool documentsShown READ documentsShown NOTIFY documentsChanged)

 public:
  explicit OutputCatalogModel(QObject* parent = nullptr);

  QObject* servicesObject() const;
  void setServicesObject(QObject* services);
  int documentCount() const { return documentCount_; }
  void setDocumentCount(int count);
  bool documentsLoading() const { return documentsLoading_; }
  void setDocumentsLoading(bool loading);
  bool cardsExpanded() const { return cardsExpanded_; }
  void setCardsExpanded(bool expanded);
  bool documentsExpanded() const { return documentsExpanded_; }
  void setDocumentsExpanded(bool expanded);
  bool showAll() const { return showAll_; }
  void setShowAll(bool showAll);

  // The rows shown (QML card maps), all viewable cards counted, the links.
  QVariantList cards() const { return visibleCards_; }
  int cardCount() const { return cardCount_; }
  QString expandText() const;
  bool collapseVisible() const { return rows().collapseLink; }
  // The document rows show; otherwise "暂无输出文档".
  bool documentsShown() const { return !documentsLoading_ && documentCount_ > 0; }

 signals:
  void servicesChanged();
  void documentsChanged();
  void stateChanged();
  void cardsChanged();

 private:
  OutputCatalogCardRows rows() const { return outputCatalogCardRows(cardCount_, showAll_); }
  void refreshCards();

  QPointer<CardServices> services_;
  QMetaObject::Connection sessionCardsConnection_;
  int documentCount_ = 0;
  bool documentsLoading_ = false;
  bool cardsExpanded_ = true;
  bool documentsExpanded_ = true;
  bool showAll_ = false;
  int cardCount_ = 0;
  QVariantList visibleCards_;
};

}  // namespace dorvane
