/*
 * Reads the two parts of a citation from a code element's attributes, trying each plain name
 * before its "data-" form.
 */
#include "cards/panels/fact_code_reference.h"

namespace dorvane {
namespace {

QString factAttribute(const QMap<QString, QString>& attributes, const QString& name) {
  // Presence decides, not content: an empty "factname" ends the search and gives an empty name.
  const auto it = attributes.constFind(name);
  if (it != attributes.constEnd()) return it->trimmed();
  return attributes.value(QStringLiteral("data-") + name).trimmed();
}

}  // namespace

FactCodeReference extractFactCodeReference(const QMap<QString, QString>& attributes) {
  return {factAttribute(attributes, QStringLiteral("factname")),
          factAttribute(attributes, QStringLiteral("factcnorder"))};
}

}  // namespace dorvane
