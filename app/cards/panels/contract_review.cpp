/*
 * Turns a contract-review card's loosely typed detail into files and risk points, and a risk
 * point's revision into coloured text. parseContractReviewDetail builds the items through
 * tryParse, which normalises the type that contractRevisionSpans and contractTypeLabel later
 * compare exactly. The spans then go through revisionSpansStyledText, which does the escaping, so
 * they hold raw text until that step. The functions keep no state, and input of an unexpected
 * shape gives empty results instead of errors.
 */
#include "cards/panels/contract_review.h"

#include <QVariantMap>

namespace dorvane {
namespace {

// A value's text (nothing as the empty text), trimmed.
QString contractReviewText(const QVariant& value) {
  // A JSON null arrives as a valid variant that is null, so both checks are needed.
  if (!value.isValid() || value.isNull()) return QString();
  if (value.canConvert<QString>()) return value.toString().trimmed();
  return QString();
}

// Comparing code points keeps a surrogate pair whole; by UTF-16 units, two different emoji sharing
// their first half would be cut in the middle.
QList<uint> contractCodePoints(const QString& text) { return text.toUcs4(); }

QString contractFromCodePoints(const QList<uint>& points, qsizetype from, qsizetype to) {
  if (to <= from) return QString();
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + from, to - from);
}

}  // namespace

std::optional<ContractRevisionItem> ContractRevisionItem::tryParse(const QVariant& element) {
  // The exact type is required, so a string or list element is dropped rather than converted.
  if (element.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = element.toMap();
  ContractRevisionItem item{contractReviewText(map.value(QStringLiteral("question"))),
                            contractReviewText(map.value(QStringLiteral("analysis"))),
                            contractReviewText(map.value(QStringLiteral("type"))).toLower(),
                            contractReviewText(map.value(QStringLiteral("locate_content"))),
                            contractReviewText(map.value(QStringLiteral("modify_content")))};
  // The type is left out of this test: an element with only {"type": "add"} has nothing to show
  // and is dropped.
  if (item.question.isEmpty() && item.analysis.isEmpty() && item.locateContent.isEmpty() &&
      item.modifyContent.isEmpty()) {
    return std::nullopt;
  }
  return item;
}

ContractReviewDetail parseContractReviewDetail(const QVariant& detail) {
  ContractReviewDetail parsed;
  QVariantList points;
  if (detail.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = detail.toMap();
    const QVariant files = map.value(QStringLiteral("files"));
    // A list of strings may come as either variant type, depending on whether it was built from
    // JSON or in C++.
    if (files.typeId() == QMetaType::QVariantList || files.typeId() == QMetaType::QStringList) {
      for (const QVariant& file : files.toList()) {
        const QString path = contractReviewText(file);
        if (!path.isEmpty()) parsed.files.append(path);
      }
    }
    const QVariant data = map.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantList) points = data.toList();
  } else if (detail.typeId() == QMetaType::QVariantList) {
    points = detail.toList();
  }
  for (const QVariant& point : points) {
    if (std::optional<ContractRevisionItem> item = ContractRevisionItem::tryParse(point)) parsed.items.append(*item);
  }
  return parsed;
}

QList<RevisionSpan> contractDiffSpans(const QString& oldText, const QString& newText) {
  // Equal texts give one normal run, even when both are empty; the dropping of empty runs below
  // applies only to differing texts.
  if (oldText == newText) return {{oldText, RevisionSpan::Kind::normal}};
  const QList<uint> before = contractCodePoints(oldText);
  const QList<uint> after = contractCodePoints(newText);
  qsizetype prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  qsizetype oldEnd = before.size();
  qsizetype newEnd = after.size();
  // Stopping both ends at the prefix keeps a character from being counted twice. From "aa" to
  // "aaa" the prefix takes both old characters, leaving one inserted "a". From "pay 10 days" to
  // "pay 15 days" the runs are "pay 1", removed "0", inserted "5" and " days".
  while (oldEnd > prefix && newEnd > prefix && before[oldEnd - 1] == after[newEnd - 1]) {
    --oldEnd;
    --newEnd;
  }
  QList<RevisionSpan> spans;
  auto add = [&spans](QString text, RevisionSpan::Kind kind) {
    if (!text.isEmpty()) spans.append({std::move(text), kind});
  };
  add(contractFromCodePoints(before, 0, prefix), RevisionSpan::Kind::normal);
  add(contractFromCodePoints(before, prefix, oldEnd), RevisionSpan::Kind::removed);
  add(contractFromCodePoints(after, prefix, newEnd), RevisionSpan::Kind::inserted);
  add(contractFromCodePoints(before, oldEnd, before.size()), RevisionSpan::Kind::normal);
  return spans;
}

QList<RevisionSpan> contractRevisionSpans(const ContractRevisionItem& item) {
  if (item.type == u"delete") return {{item.locateContent, RevisionSpan::Kind::removed}};
  if (item.type == u"add") return {{item.modifyContent, RevisionSpan::Kind::inserted}};
  if (item.type == u"modify") return contractDiffSpans(item.locateContent, item.modifyContent);
  // Reached for an empty or unknown type; with both texts empty the result is one empty run.
  return {{item.modifyContent.isEmpty() ? item.locateContent : item.modifyContent, RevisionSpan::Kind::normal}};
}

QString revisionSpansStyledText(const QList<RevisionSpan>& spans) {
  QString text;
  for (const RevisionSpan& span : spans) {
    // Escaping comes first, or the inserted <br> tags would be escaped as well and show as text.
    const QString escaped = span.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    switch (span.kind) {
      case RevisionSpan::Kind::normal:
        text += QStringLiteral("<font color=\"#222938\">%1</font>").arg(escaped);
        break;
      case RevisionSpan::Kind::removed:
        text += QStringLiteral("<font color=\"#999999\"><s>%1</s></font>").arg(escaped);
        break;
      case RevisionSpan::Kind::inserted:
        text += QStringLiteral("<font color=\"#FF0000\">%1</font>").arg(escaped);
        break;
    }
  }
  return text;
}

// Expects the type already lower-cased, as tryParse leaves it; "Modify" would get no label.
std::optional<ContractTypeLabel> contractTypeLabel(const QString& type) {
  if (type == u"modify") return ContractTypeLabel{QStringLiteral("修改"), QStringLiteral("#E26F1F"), QStringLiteral("#FDF1E7")};
  if (type == u"delete") return ContractTypeLabel{QStringLiteral("删除"), QStringLiteral("#98A2B3"), QStringLiteral("#F2F4F7")};
  if (type == u"add") return ContractTypeLabel{QStringLiteral("新增"), QStringLiteral("#1EA26E"), QStringLiteral("#E7F6EF")};
  return std::nullopt;
}

}  // namespace dorvane
