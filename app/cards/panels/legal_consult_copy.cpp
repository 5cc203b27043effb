#include "cards/panels/legal_consult_copy.h"

#include <cmath>

#include <QJSValue>
#include <QJsonValue>
#include <QLocale>

#include "cards/card_services.h"
#include "common/clipboard.h"
#include "common/clock.h"
#include "engine_client/lenient_json.h"
#include "markdown/markdown_plain_text.h"

namespace dorvane {
namespace {

// A JS value handed over from QML, as the JSON value it holds.
QVariant legalConsultPlainValue(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QJSValue>()) return value.value<QJSValue>().toVariant();
  if (value.metaType() == QMetaType::fromType<QJsonValue>()) return value.toJsonValue().toVariant();
  return value;
}

// A number's text as the card wrote it. QML hands every number over as a double, so a whole one is written without
// a fraction ("12", not "12.0"), and any other in the fewest digits that give it back.
QString legalConsultNumberText(double number) {
  constexpr double kWholeLimit = 9007199254740992.0;  // 2^53: every whole double below it is exact
  if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < kWholeLimit) {
    return QString::number(static_cast<qint64>(number));
  }
  return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

QString legalConsultContent(const QVariant& detail) {
  const QVariant value = legalConsultPlainValue(detail);
  switch (jsonKind(value)) {
    case JsonKind::text: return value.toString().trimmed();
    case JsonKind::map: {
      const QVariant content = legalConsultPlainValue(value.toMap().value(QStringLiteral("content")));
      if (jsonKind(content) == JsonKind::real) return legalConsultNumberText(content.toDouble());
      return isJsonNull(content) ? QString() : _stringValue(content).trimmed();
    }
    default: return {};
  }
}

LegalConsultCopy::LegalConsultCopy(QObject* parent) : QObject(parent) {}

LegalConsultCopy::~LegalConsultCopy() = default;

void LegalConsultCopy::setServices(CardServices* services) {
  if (services_ == services) return;
  reset_.reset();
  setCopied(false);
  services_ = services;
  emit servicesChanged();
}

void LegalConsultCopy::setDetail(const QVariant& detail) {
  detail_ = detail;
  content_ = legalConsultContent(detail);
  emit detailChanged();
}

void LegalConsultCopy::copy() {
  if (services_ == nullptr || copied_) return;
  const QString plain = markdownToPlainText(content_);
  if (plain.isEmpty()) return;
  services_->clipboard().setText(plain);
  setCopied(true);
  if (!reset_) {
    reset_ = services_->clock().createTimer();
    reset_->setSingleShot(true);
    connect(reset_.get(), &AppTimer::timeout, this, [this] { setCopied(false); });
  }
  reset_->start(kCopiedFor);
}

void LegalConsultCopy::setCopied(bool copied) {
  if (copied_ == copied) return;
  copied_ = copied;
  emit copiedChanged();
}

}  // namespace dorvane
