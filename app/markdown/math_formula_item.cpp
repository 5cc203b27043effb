/*
 * Shows one formula in a QML view. A new tex, mode or font size runs refresh(), which gets an id
 * from the shared typesetter and takes the status and implicit size from that id's state. When the
 * typesetter reports the id finished, refresh() runs again, and paint() draws from the id, so the
 * item keeps no picture or formula of its own.
 */
#include "markdown/math_formula_item.h"

#include <QPainter>
#include <QQuickWindow>

#include "markdown/math_image.h"
#include "markdown/math_typesetter.h"

namespace dorvane {
namespace {

QString statusText(MathTypesetter::State state) {
  switch (state) {
    case MathTypesetter::State::Typeset: return QStringLiteral("typeset");
    case MathTypesetter::State::Rejected: return QStringLiteral("rejected");
    case MathTypesetter::State::Unavailable: return QStringLiteral("unavailable");
    default: return QStringLiteral("pending");
  }
}

}  // namespace

MathFormulaItem::MathFormulaItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(&MathTypesetter::shared(), &MathTypesetter::finished, this, &MathFormulaItem::onFinished);
}

void MathFormulaItem::setTex(const QString& tex) {
  if (tex == tex_) return;
  tex_ = tex;
  emit texChanged();
  refresh();
}

void MathFormulaItem::setDisplay(bool display) {
  if (display == display_) return;
  display_ = display;
  emit displayChanged();
  refresh();
}

void MathFormulaItem::setFontPixelSize(qreal size) {
  if (qFuzzyCompare(size, fontPixelSize_)) return;
  fontPixelSize_ = size;
  emit fontPixelSizeChanged();
  refresh();
}

void MathFormulaItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  emit colorChanged();
  // Colour affects neither the size nor the typesetting, so a repaint is enough.
  update();
}

// Blank tex never reaches the typesetter: it gets id -1 and counts as rejected. A new font size
// asks again with the same tex and mode, which returns the known id, so only the pixel size is
// worked out anew.
void MathFormulaItem::refresh() {
  formulaId_ = tex_.trimmed().isEmpty() ? -1 : MathTypesetter::shared().request(tex_, display_);
  const MathTypesetter& typesetter = MathTypesetter::shared();
  const QString status = formulaId_ < 0 ? QStringLiteral("rejected") : statusText(typesetter.state(formulaId_));
  const QSize size = status == u"typeset" ? mathPixelSize(typesetter.formula(formulaId_), fontPixelSize_) : QSize();
  setImplicitSize(size.width(), size.height());
  if (status != status_) {
    status_ = status;
    emit statusChanged();
  }
  // Comes after status_ is set, because the source colours are read from it.
  emit sourceChanged();
  update();
}

QString MathFormulaItem::sourceText() const { return mathSourceText(tex_, display_); }
QColor MathFormulaItem::sourceColor() const { return mathSourceColors(status_ == u"rejected").text; }
QColor MathFormulaItem::sourceBackground() const { return mathSourceColors(status_ == u"rejected").background; }

// The signal reports formulas of other items too, so foreign ids are passed over.
void MathFormulaItem::onFinished(int id) {
  if (id == formulaId_) refresh();
}

void MathFormulaItem::paint(QPainter* painter) {
  if (status_ != u"typeset") return;
  const TypesetFormula formula = MathTypesetter::shared().formula(formulaId_);
  const QSize size = mathPixelSize(formula, fontPixelSize_);
  const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  painter->drawImage(QPointF(0, 0), renderMath(formula, fontPixelSize_, color_, size, 0, dpr));
}

}  // namespace dorvane
