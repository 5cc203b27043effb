#pragma once

// How each result-card type is shown: its label, its glyph in the icon font and its accent colour, and which
// types open a detail view. Types are matched trimmed and lower-cased; any other type is a plain "技能结果".
#include <QColor>
#include <QString>

namespace dorvane {

struct ResultCardTypeMeta {
  int icon = 0;  // code point in the application's icon font
  QString label;
  QColor color;
};

// The accent of every card type.
inline constexpr QRgb kResultCardAccent = 0xFF3F59FF;

// The known type's record, else the "技能结果" record.
ResultCardTypeMeta resolveResultCardTypeMeta(const QString& cardType);
// One of the five known types (written_records, legal_consult, case_search, contract_review, fact_search).
bool isSupportedResultCardDetailType(const QString& cardType);
// The type key is "written_records" (its cards open the drafted document instead of a panel in the timeline).
bool isWrittenRecordsCardType(const QString& cardType);
// True when the trimmed, lower-cased name is "showcard".
bool isResultCardToolName(const QString& toolName);

}  // namespace dorvane
