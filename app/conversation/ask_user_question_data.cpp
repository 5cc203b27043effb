/*
 * Turns the input of a tool call into question items in three steps. normalize() decodes JSON held
 * in texts, findQuestions() looks through wrapper members for the map with the questions, and
 * readItem() reads each element under several accepted key names. An unusable payload gives a
 * single error item; an unusable element gives an error item in its own place and leaves its
 * neighbours intact.
 */
#include "conversation/ask_user_question_data.h"

#include <nlohmann/json.hpp>

#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

const QString kQuestionsKey = QStringLiteral("questions");

// Texts that look like JSON objects or lists are decoded (a syntax error leaves the text); maps and lists are
// normalised element by element.
QVariant normalize(const QVariant& value) {
  // Decoded text is normalised again, so JSON nested in JSON unfolds at each level: the text
  // {"questions":"[{}]"} becomes a map, and its inner text "[{}]" then becomes a list with one
  // map. Other texts come back trimmed.
  switch (jsonKind(value)) {
    case JsonKind::text: {
      const QString trimmed = value.toString().trimmed();
      const bool looksLikeJson = (trimmed.startsWith(u'{') && trimmed.endsWith(u'}')) ||
                                 (trimmed.startsWith(u'[') && trimmed.endsWith(u']'));
      if (!looksLikeJson) return trimmed;
      const QByteArray utf8 = trimmed.toUtf8();
      // The last argument turns parse exceptions off; a syntax error gives a discarded value
      // instead.
      nlohmann::json decoded = nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
      if (decoded.is_discarded()) return trimmed;
      return normalize(jsonToVariant(decoded));
    }
    case JsonKind::map: {
      QVariantMap map;
      const QVariantMap source = _asMap(value);
      for (auto it = source.cbegin(); it != source.cend(); ++it) map.insert(it.key(), normalize(it.value()));
      return map;
    }
    case JsonKind::list: {
      QVariantList list;
      for (const QVariant& element : value.toList()) list.append(normalize(element));
      return list;
    }
    default:
      return value;
  }
}

// An empty list qualifies too. The search then ends at that map, and fromToolInput() reports the
// emptiness.
bool holdsQuestionList(const QVariant& value) {
  return jsonKind(value) == JsonKind::map && jsonKind(_asMap(value).value(kQuestionsKey)) == JsonKind::list;
}

// An object whose "questions" is a list, searched through the usual wrapper members; none when there is none.
std::optional<QVariant> findQuestions(const QVariant& value) {
  // The map itself is tested before its wrappers, so the outermost question list wins.
  if (holdsQuestionList(value)) return value;
  if (jsonKind(value) != JsonKind::map) return std::nullopt;
  const QVariantMap map = _asMap(value);
  // Wrappers are searched depth first in this order. One that holds no questions does not end the
  // search; the next key is tried.
  for (const char* key : {"input", "arguments", "args", "params", "toolInput", "tool_input"}) {
    const QString name = QString::fromLatin1(key);
    if (!map.contains(name)) continue;
    if (auto found = findQuestions(normalize(map.value(name)))) return found;
  }
  return std::nullopt;
}

QVariant payloadOf(const QVariant& input) {
  const QVariant value = normalize(input);
  if (jsonKind(value) != JsonKind::map) return value;
  // When no questions are found the map itself is returned, so that the caller reports the missing
  // field.
  return findQuestions(value).value_or(value);
}

QString optionTextOf(const QVariant& value) { return _stringValue(value).trimmed(); }

// The value of the first of `keys` that the map holds (a null value counts); none when it holds none.
std::optional<QVariant> firstContained(const QVariantMap& map, std::initializer_list<const char*> keys) {
  // Presence decides, not content: for {"label": "", "text": "A"} the empty label is returned and
  // "A" is not looked at.
  for (const char* key : keys) {
    const QString name = QString::fromLatin1(key);
    if (map.contains(name)) return map.value(name);
  }
  return std::nullopt;
}

// Besides real booleans, the listed words count as true whatever their case and outer blanks, so "
// Yes " is true. Other texts are false.
bool readFlag(const QVariant& value) {
  if (jsonKind(value) == JsonKind::boolean) return value.toBool();
  if (isJsonNull(value)) return false;
  const QString text = optionTextOf(value).toLower();
  return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes") ||
         text == QLatin1String("y");
}

// Elements may be plain values or maps with a label. Blank labels are dropped, so the result can
// be shorter than the input list; duplicates stay.
QStringList readOptions(const QVariant& value) {
  QStringList options;
  if (jsonKind(value) != JsonKind::list) return options;
  for (const QVariant& element : value.toList()) {
    QVariant label = element;
    if (jsonKind(element) == JsonKind::map) {
      label = firstContained(_asMap(element), {"label", "text", "title", "name", "value"}).value_or(QVariant());
    }
    const QString text = optionTextOf(label);
    if (!text.isEmpty()) options.append(text);
  }
  return options;
}

// An absent value and a blank text both become "none", so callers need no separate test for empty
// strings.
std::optional<QString> nonEmptyText(const std::optional<QVariant>& value) {
  if (!value) return std::nullopt;
  QString text = optionTextOf(*value);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

AskUserQuestionItem readItem(const QVariant& element) {
  if (jsonKind(element) != JsonKind::map) {
    return AskUserQuestionItem::parseError(QStringLiteral("用户提问项格式错误：不是对象类型"));
  }
  const QVariantMap map = _asMap(element);
  const QString question = optionTextOf(firstContained(map, {"question", "prompt"}).value_or(QVariant()));
  // The question is the one required field; the rest fall back to none, an empty list or false.
  if (question.isEmpty()) return AskUserQuestionItem::parseError(QStringLiteral("用户提问项缺少 question 字段"));
  AskUserQuestionItem item;
  item.question = question;
  item.header = nonEmptyText(map.value(QStringLiteral("header")));
  item.options = readOptions(map.value(QStringLiteral("options")));
  item.multiSelect =
      readFlag(firstContained(map, {"multiSelect", "multi_select", "allowMultiple", "allow_multiple", "multiple"})
                   .value_or(QVariant()));
  item.placeholder = nonEmptyText(firstContained(map, {"placeholder", "freeTextPlaceholder", "free_text_placeholder"}));
  return item;
}

AskUserQuestionData errorData(const QString& message) { return {{AskUserQuestionItem::parseError(message)}}; }

}  // namespace

AskUserQuestionItem AskUserQuestionItem::parseError(QString message) {
  AskUserQuestionItem item;
  item.question = std::move(message);
  // This header is the only mark of an error item: isParseError() compares nothing else.
  item.header = QString::fromUtf8(kParseErrorHeader);
  return item;
}

AskUserQuestionData AskUserQuestionData::fromToolInput(const QVariant& input) {
  const QVariant payload = payloadOf(input);
  if (jsonKind(payload) != JsonKind::map) return errorData(QStringLiteral("用户提问数据格式错误：不是对象类型"));
  const QVariant questions = _asMap(payload).value(kQuestionsKey);
  // Refusing an empty list here means the result holds at least one item, be it a question or an
  // error.
  if (jsonKind(questions) != JsonKind::list || questions.toList().isEmpty()) {
    return errorData(QStringLiteral("用户提问数据格式错误：questions 字段缺失或为空"));
  }
  AskUserQuestionData data;
  for (const QVariant& element : questions.toList()) data.questions.append(readItem(element));
  return data;
}

}  // namespace dorvane
