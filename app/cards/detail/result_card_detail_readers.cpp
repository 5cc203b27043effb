/*
 * Converts between the backend's JSON and the detail records without trusting the shape of what
 * arrives. Small readers turn one value into text, a number, a list or a map and fall back to an
 * empty value when the kind is wrong. The record builders put these together, passing nested lists
 * through readMapList with one function per item. The readers keep no shared state, which lets
 * legalContentFrom run on a worker thread. throwIfBusinessError stands apart: it inspects the
 * whole reply and is meant to run before the builders see its "data".
 */
#include "cards/detail/result_card_detail_readers.h"

#include <cmath>
#include <limits>

#include "cards/detail/result_card_detail_api.h"

namespace dorvane {

// Ignores case and surrounding blanks, so " running" matches RUNNING. Any other word, the empty
// text included, gives unknown and not an error.
LargeModelTaskStatus parseLargeModelTaskStatus(const QString& text) {
  const QString word = text.trimmed().toUpper();
  if (word == u"CANCELED") return LargeModelTaskStatus::canceled;
  if (word == u"PENDING") return LargeModelTaskStatus::pending;
  if (word == u"RUNNING") return LargeModelTaskStatus::running;
  if (word == u"FAILED") return LargeModelTaskStatus::failed;
  if (word == u"SUCCEEDED") return LargeModelTaskStatus::succeeded;
  return LargeModelTaskStatus::unknown;
}

LargeModelTaskStatus parseLargeModelTaskStatus(const Json& value) {
  return parseLargeModelTaskStatus(detail_readers::readString(value));
}

}  // namespace dorvane

namespace dorvane::detail_readers {

QString readString(const Json& value) { return textOf(value); }

// Reads a whole number from an integer, a float or text. Values beyond the range of qint64 are
// clamped when they come as numbers; text that is not a whole number gives 0.
qint64 readInt(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      // An unsigned value above the qint64 maximum would turn negative in a plain cast, so it is
      // compared while still unsigned.
      const auto number = value.get<std::uint64_t>();
      return number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                 ? std::numeric_limits<qint64>::max()
                 : static_cast<qint64>(number);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // Cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    const double number = std::trunc(value.get<double>());
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(number)) return 0;
    // The bound lies just under the qint64 maximum of about 9.22e18, because casting a double
    // outside the range is undefined.
    if (number >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (number <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
  }
  if (value.is_null()) return 0;
  bool ok = false;
  // The whole text must be an integer: " 25 " gives 25, while "25.5" and "25 cases" give 0.
  const qint64 parsed = textOf(value).trimmed().toLongLong(&ok);
  return ok ? parsed : 0;
}

QStringList readStringList(const Json& value) {
  QStringList texts;
  if (!value.is_array()) return texts;
  for (const Json& element : value) {
    const QString text = readString(element).trimmed();
    // The check follows the trim, so entries made only of blanks are dropped too and the result
    // can be shorter than the array.
    if (!text.isEmpty()) texts.append(text);
  }
  return texts;
}

// Returns a copy, so the result stays valid after the source reply is gone.
Json readMap(const Json& value) { return value.is_object() ? value : Json::object(); }

// Expects two levels, category name to option label to count, as in {"A": {"x": 3, "y": "4"}},
// which gives category A with the counts 3 and 4.
FilterCategories readFilter(const Json& value) {
  FilterCategories categories;
  if (!value.is_object()) return categories;
  for (const auto& [name, options] : value.items()) {
    // A category whose options are not an object is skipped, while one with an empty object is
    // kept without options.
    if (!options.is_object()) continue;
    FilterCategory category{fromUtf8(name), {}};
    for (const auto& [label, count] : options.items()) {
      category.options.append(FilterOption{fromUtf8(label), readInt(count)});
    }
    categories.append(std::move(category));
  }
  return categories;
}

void throwIfBusinessError(const Json& reply) {
  const Json& success = member(reply, "success");
  // Only the literal false counts as a refusal. A missing "success", a null or the text "false"
  // passes as a normal answer.
  if (!success.is_boolean() || success.get<bool>()) return;
  const Json& message = firstPresent(reply, {"msg", "message"});
  // The default text is used only when the message found is null; an empty message is passed on as
  // it is.
  throw ResultCardDetailError(message.is_null() ? QStringLiteral("检索失败") : readString(message));
}

namespace {

QString detailTextField(const Json& object, const char* key) { return readString(member(object, key)); }

CaseSearchItem caseSearchItemFrom(const Json& item) {
  // The values are matched to the record's members by position, and most are plain strings, so a
  // swapped pair would still compile. Keep this order in step with the record.
  return CaseSearchItem{detailTextField(item, "case_id"),        detailTextField(item, "case_name"),
                        detailTextField(item, "court_name"),     detailTextField(item, "judge_date"),
                        detailTextField(item, "program"),        detailTextField(item, "hit_paragraph"),
                        readStringList(member(item, "key_words"))};
}

SimilarCaseItem similarCaseFrom(const Json& item) {
  return SimilarCaseItem{detailTextField(item, "case_id"), detailTextField(item, "case_name"),
                         detailTextField(item, "court_name"), detailTextField(item, "judge_date"),
                         readStringList(member(item, "key_words"))};
}

LegalProvisionItem legalProvisionItemFrom(const Json& item) {
  return LegalProvisionItem{detailTextField(item, "factId"),          detailTextField(item, "factName"),
                            detailTextField(item, "factOrder"),       detailTextField(item, "content"),
                            detailTextField(item, "state"),           detailTextField(item, "factLevel"),
                            detailTextField(item, "publishDepartment"), detailTextField(item, "publishDate"),
                            detailTextField(item, "implementDate")};
}

LegalArticle legalArticleFrom(const Json& item) {
  return LegalArticle{detailTextField(item, "factOrder"), detailTextField(item, "content")};
}

}  // namespace

CaseSearchPage caseSearchPageFrom(const Json& data) {
  const Json map = readMap(data);
  CaseSearchPage page;
  page.status = parseLargeModelTaskStatus(member(map, "status"));
  // The items sit in a second "data" inside the reply's "data", next to the status and the totals.
  page.items = readMapList<CaseSearchItem>(member(map, "data"), caseSearchItemFrom);
  page.filter = readFilter(member(map, "filter"));
  const Json& isEnd = member(map, "is_end");
  // The type is tested first because get<bool> throws on a value that is not a boolean.
  page.isEnd = isEnd.is_boolean() && isEnd.get<bool>();
  page.total = readInt(member(map, "total_num"));
  return page;
}

CaseDetailInfo caseDetailFrom(const Json& data) {
  const Json map = readMap(data);
  CaseDetailInfo info;
  info.caseId = detailTextField(map, "case_id");
  info.caseName = detailTextField(map, "case_name");
  info.courtName = detailTextField(map, "court_name");
  info.judgeDate = detailTextField(map, "judge_date");
  info.keyWords = readStringList(member(map, "key_words"));
  const Json& detail = member(map, "detail");
  if (detail.is_array()) {
    for (const Json& element : detail) {
      if (!element.is_object()) continue;
      // The section title is the key itself, so an element such as {"T1": {...}, "T2": {...}}
      // yields two sections.
      for (const auto& [title, section] : element.items()) {
        CaseDetailSection entry{fromUtf8(title), {}, {}};
        if (section.is_object()) {
          entry.content = detailTextField(section, "content");
          entry.summary = detailTextField(section, "summary");
        }
        // Appended even when the section is not an object, so its title survives with empty
        // content and summary.
        info.sections.append(std::move(entry));
      }
    }
  }
  return info;
}

QList<SimilarCaseItem> similarCasesFrom(const Json& data) {
  // Here "data" is the list itself, with no status or total around it.
  return readMapList<SimilarCaseItem>(data, similarCaseFrom);
}

LegalProvisionPage legalProvisionPageFrom(const Json& data) {
  const Json map = readMap(data);
  LegalProvisionPage page;
  page.status = parseLargeModelTaskStatus(member(map, "status"));
  page.items = readMapList<LegalProvisionItem>(member(map, "data"), legalProvisionItemFrom);
  page.filter = readFilter(member(map, "filter"));
  // This answer spells its total "totalNum", unlike "total_num" in the case search, and no end
  // flag is read from it.
  page.total = readInt(member(map, "totalNum"));
  return page;
}

// Runs on a worker thread for fetchLegalContent, so it must go on using nothing but its argument
// and local values.
LegalProvisionContent legalContentFrom(const Json& data) {
  const Json map = readMap(data);
  LegalProvisionContent content;
  content.factName = detailTextField(map, "factName");
  content.factLevel = detailTextField(map, "factLevel");
  content.state = detailTextField(map, "state");
  content.publishDate = detailTextField(map, "publishDate");
  content.implementDate = detailTextField(map, "implementDate");
  content.publishDepartment = detailTextField(map, "publishDepartment");
  content.articles = readMapList<LegalArticle>(member(map, "data"), legalArticleFrom);
  return content;
}

std::optional<FactHoverInfo> factHoverFrom(const Json& data) {
  // Unlike the other builders, this one tells missing data apart from a record with empty fields.
  if (!data.is_object()) return std::nullopt;
  return FactHoverInfo{detailTextField(data, "factName"),     detailTextField(data, "factCnOrder"),
                       detailTextField(data, "content"),      detailTextField(data, "state"),
                       detailTextField(data, "factLevel"),    detailTextField(data, "publishDepartment"),
                       detailTextField(data, "publishDate"),  detailTextField(data, "implementDate")};
}

// Writes one single-key object per condition, in the order given, as in
// [{"案由":["劳动争议"]},{"审理程序":["一审"]}]. No conditions give an empty array.
Json conditionsJson(const FilterConditions& conditions) {
  Json array = Json::array();
  for (const FilterCondition& condition : conditions) {
    Json entry = Json::object();
    entry[utf8(condition.category)] = toJson(condition.values);
    array.push_back(std::move(entry));
  }
  return array;
}

}  // namespace dorvane::detail_readers
