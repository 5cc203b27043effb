#pragma once

// A display formula drawn from its SVG at the text's size and colour (QML type MathFormula). `status` tells the
// view when to show the source instead: "pending", "typeset", "rejected" or "unavailable".
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class MathFormulaItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(MathFormula)
  Q_PROPERTY(QString tex READ tex WRITE setTex NOTIFY texChanged)
  Q_PROPERTY(bool display READ display WRITE setDisplay NOTIFY displayChanged)
  Q_PROPERTY(qreal fontPixelSize READ fontPixelSize WRITE setFontPixelSize NOTIFY fontPixelSizeChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  // Its source as shown while it is not typeset, and its colours (mathSourceText, mathSourceColors).
  Q_PROPERTY(QString sourceText READ sourceText NOTIFY sourceChanged)
  Q_PROPERTY(QColor sourceColor READ sourceColor NOTIFY sourceChanged)
  Q_PROPERTY(QColor sourceBackground READ sourceBackground NOTIFY sourceChanged)

 public:
  explicit MathFormulaItem(QQuickItem* parent = nullptr);

  QString tex() const { return tex_; }
  void setTex(const QString& tex);
  bool display() const { return display_; }
  void setDisplay(bool display);
  qreal fontPixelSize() const { return fontPixelSize_; }
  void setFontPixelSize(qreal size);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QString status() const { return status_; }
  QString sourceText() const;
  QColor sourceColor() const;
  QColor sourceBackground() const;

  void paint(QPainter* painter) override;

 signals:
  void texChanged();
  void displayChanged();
  void fontPixelSizeChanged();
  void colorChanged();
  void statusChanged();
  void sourceChanged();

 private:
  void refresh();
  void onFinished(int id);

  QString tex_;
  bool display_ = true;
  qreal fontPixelSize_ = 14;
  QColor color_ = Qt::black;
  QString status_ = QStringLiteral("pending");
  int formulaId_ = -1;
};

}  // namespace dorvane
