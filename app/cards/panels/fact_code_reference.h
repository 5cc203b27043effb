#pragma once

// What a fact-code chip cites: a law's name and an article's number, read from the code element's attributes.
#include <QMap>
#include <QString>

namespace dorvane {

struct FactCodeReference {
  QString factName;
  QString factCnOrder;

  // Both parts given: only then does resting on the chip show the article.
  bool isValid() const { return !factName.isEmpty() && !factCnOrder.isEmpty(); }
  bool operator==(const FactCodeReference&) const = default;
};

// From attribute names already lower-cased: "factname", else "data-factname"; "factcnorder", else
// "data-factcnorder" (an attribute present but empty is not looked past); both trimmed.
FactCodeReference extractFactCodeReference(const QMap<QString, QString>& attributes);

}  // namespace dorvane
