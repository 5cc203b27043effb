#pragma once

#include <ostream>

#include <QByteArray>
#include <QString>
#include <QVariant>

// GoogleTest prints Qt values in failure messages through these (found by argument-dependent lookup), so a
// failed EXPECT_EQ on texts shows the texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }
inline void PrintTo(const QVariant& value, std::ostream* os) {
  *os << value.typeName() << '(' << value.toString().toStdString() << ')';
}
