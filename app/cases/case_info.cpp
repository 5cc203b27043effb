/*
 * Turns cases into JSON and back, and gives case times in milliseconds. Encoding writes the keys
 * in a fixed order. Decoding is lenient about single fields: text and lists fall back to empty and
 * times to a default, and decodeList drops entries without an id. A time beyond the limit is the
 * exception, since it throws and decodeList then gives up the whole list.
 */
#include "cases/case_info.h"

#include <cmath>
#include <stdexcept>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <nlohmann/json.hpp>

namespace dorvane {
namespace {

// The widest span a stored time may have: a hundred million days either side of the epoch.
constexpr double kCaseTimeLimitMsecs = 8.64e15;

QStringList caseJsonStringList(const QJsonValue& value) {
  QStringList out;
  if (!value.isArray()) return out;
  for (const QJsonValue& element : value.toArray()) {
    // The text form is taken, so a number 12 becomes "12"; null, lists and objects give an empty
    // text and are left out.
    const QString text = element.toVariant().toString().trimmed();
    if (!text.isEmpty()) out.append(text);
  }
  return out;
}

QString caseJsonText(const QJsonValue& value) {
  return value.isUndefined() || value.isNull() ? QString() : value.toVariant().toString();
}

bool isCaseJsonInteger(const QJsonValue& value) {
  if (!value.isDouble()) return false;
  // 5.0 passes and 5.5 does not, so a fractional time falls back like a missing one.
  const double number = value.toDouble();
  return std::isfinite(number) && std::floor(number) == number;
}

CaseTime caseTimeOfJson(const QJsonValue& value) {
  const double msecs = value.toDouble();
  // Checked before the cast, because converting a double too large for qint64 is undefined.
  if (std::fabs(msecs) > kCaseTimeLimitMsecs) throw std::range_error("a case time out of range");
  return CaseTime::fromMsecs(static_cast<qint64>(msecs));
}

}  // namespace

qint64 CaseTime::msecs() const {
  // Division truncates towards zero, so a negative remainder needs one less: -1500 microseconds
  // give -1 and -500, hence -2 milliseconds.
  const qint64 quotient = micros_ / 1000;
  return micros_ % 1000 < 0 ? quotient - 1 : quotient;
}

QDateTime CaseTime::toLocal() const { return QDateTime::fromMSecsSinceEpoch(msecs(), Qt::LocalTime); }

QByteArray CaseInfo::toJson() const {
  const auto strings = [](const QStringList& list) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString& text : list) array.push_back(text.toStdString());
    return array;
  };
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = id.toStdString();
  object["name"] = name.toStdString();
  object["workspaceDir"] = workspaceDir.toStdString();
  object["tags"] = strings(tags);
  // Times are written in whole milliseconds, so finer digits are lost in a round trip.
  object["createdAt"] = createdAt.msecs();
  object["updatedAt"] = updatedAt.msecs();
  object["sessionIds"] = strings(sessionIds);
  return QByteArray::fromStdString(object.dump());
}

CaseInfo CaseInfo::fromJson(const QJsonObject& object, const QDateTime& now) {
  CaseInfo info;
  info.id = caseJsonText(object.value(u"id"));
  info.name = caseJsonText(object.value(u"name"));
  info.workspaceDir = caseJsonText(object.value(u"workspaceDir"));
  info.tags = caseJsonStringList(object.value(u"tags"));
  const QJsonValue created = object.value(u"createdAt");
  info.createdAt = isCaseJsonInteger(created) ? caseTimeOfJson(created) : CaseTime(now);
  const QJsonValue updated = object.value(u"updatedAt");
  // Comes after createdAt, whose value it takes as its default.
  info.updatedAt = isCaseJsonInteger(updated) ? caseTimeOfJson(updated) : info.createdAt;
  info.sessionIds = caseJsonStringList(object.value(u"sessionIds"));
  return info;
}

QList<CaseInfo> CaseInfo::decodeList(const QString& text, const QDateTime& now) {
  if (text.trimmed().isEmpty()) return {};
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return {};
  QList<CaseInfo> cases;
  try {
    for (const QJsonValue& element : document.array()) {
      if (!element.isObject()) continue;
      CaseInfo info = fromJson(element.toObject(), now);
      if (!info.id.isEmpty()) cases.append(std::move(info));
    }
  } catch (const std::range_error&) {
    // Returns nothing rather than the cases read so far.
    return {};
  }
  return cases;
}

}  // namespace dorvane
