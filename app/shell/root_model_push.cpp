/*
 * Turns the stored token, public key and model list into one provider and hands it to the engine.
 * Control passes a row of gates: an initialized engine, a token, then at least one usable model,
 * and the first that does not hold ends the push with false. Parsing is strict about the kind of a
 * value but lenient about missing ones, which get defaults. A parse failure is caught on its own
 * and continues as an empty list, while other exceptions from building or pushing the provider
 * meet in one report at the end.
 */
#include "shell/root_model_push.h"

#include <set>
#include <stdexcept>

#include <QStringList>

#include <nlohmann/json.hpp>

#include "backend/app_log.h"
#include "backend/backend_calls.h"
#include "backend/log_printer.h"
#include "backend/event_tracker.h"
#include "backend/preference_access.h"
#include "shell/engine_model_config.h"
#include "shell/engine_control.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

const char kModelConfigFailure[] = "Borvik模型配置失败";

using Json = nlohmann::json;

[[noreturn]] void wrongKind(const char* key, const char* expected) {
  throw std::runtime_error(std::string("模型字段 \"") + key + "\" 应为" + expected);
}

// Missing and null both read as no value, while an empty string is a value. parseStoredModelList
// relies on that difference when it picks the default thinking level.
std::optional<QString> textOf(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) wrongKind(key, "文本");
  return QString::fromStdString(it->get<std::string>());
}

// Each number is read as a double and then cast, so a fraction is cut off for whole-number fields:
// 64000.9 becomes 64000.
template <typename Number>
Number numberOf(const Json& entry, const char* key, Number fallback) {
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return fallback;
  if (!it->is_number()) wrongKind(key, "数字");
  return static_cast<Number>(it->get<double>());
}

// The fallback stands in only for a missing or null list. Items that are not text are skipped, so
// ["text","image",3] gives two items and an empty array stays empty.
QStringList textItems(const Json& entry, const char* key, QStringList fallback) {
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return fallback;
  if (!it->is_array()) wrongKind(key, "列表");
  QStringList items;
  for (const Json& item : *it) {
    if (item.is_string()) items.append(QString::fromStdString(item.get<std::string>()));
  }
  return items;
}

// A list that is not an array counts as no levels; blank items are dropped.
QStringList thinkingLevels(const Json& entry) {
  const auto it = entry.find("supportedThinkingLevels");
  QStringList levels;
  if (it == entry.end() || !it->is_array()) return levels;
  for (const Json& item : *it) {
    if (!item.is_string()) continue;
    const QString level = QString::fromStdString(item.get<std::string>()).trimmed();
    if (!level.isEmpty()) levels.append(level);
  }
  return levels;
}

// For the log line only: a model m2 with levels off and low and default low reads
// "m2=low[off,low]", one without levels "m2=(none)".
QString thinkingSummary(const BorvikModelDefinition& model) {
  if (model.supportedThinkingLevels.isEmpty()) return model.id + u"=(none)"_s;
  return model.id + u'=' + model.defaultThinking + u'[' + model.supportedThinkingLevels.join(u',') + u']';
}

}  // namespace

QList<BorvikModelDefinition> parseStoredModelList(const QString& storedModelList) {
  if (storedModelList.isEmpty()) return {};
  // With exceptions off, bad text comes back as a discarded value, so the error thrown next
  // carries this module's own message instead of the parser's.
  const Json list = Json::parse(storedModelList.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (list.is_discarded()) throw std::runtime_error("模型列表不是有效的 JSON");
  if (!list.is_array()) return {};
  QList<BorvikModelDefinition> models;
  std::set<QString> seen;
  for (const Json& entry : list) {
    if (!entry.is_object()) continue;
    BorvikModelDefinition model;
    model.id = textOf(entry, "id").value_or(QString());
    model.supportedThinkingLevels = thinkingLevels(entry);
    std::optional<QString> storedDefault = textOf(entry, "defaultThinkingLevel");
    // The older of the two lookups wins by presence, not by content: a blank defaultThinkingLevel
    // keeps defaultThinking from being read, and the model then gets "high".
    if (storedDefault) {
      storedDefault = storedDefault->trimmed();
    } else if (const auto fallback = textOf(entry, "defaultThinking")) {
      storedDefault = fallback->trimmed();
    }
    model.name = textOf(entry, "name").value_or(QString());
    model.input = textItems(entry, "input", {u"text"_s});
    model.contextWindow = numberOf<qint64>(entry, "contextWindow", 128000);
    model.maxTokens = numberOf<qint64>(entry, "maxTokens", 8192);
    model.temperature = numberOf<double>(entry, "temperature", 0.7);
    model.defaultThinking = storedDefault && !storedDefault->isEmpty() ? *storedDefault : u"high"_s;
    // Checked after the fields are read, so a value of the wrong kind throws even in an entry that
    // would be dropped here. The empty id is tested first and never enters the set; for a repeated
    // id the insert reports false and the earlier entry stays.
    if (model.id.isEmpty() || !seen.insert(model.id).second) continue;
    models.append(model);
  }
  return models;
}

QCoro::Task<bool> applyModelConfig(EngineControl& engine, PreferenceAccess& preferences, QString apiBaseUrl,
                                   AppLog& log, EventTracker& tracker) {
  if (!engine.isInitialized()) {
    log.warning(u"[BorvikProvider] 应用模型配置失败: SDK 未初始化"_s);
    co_return false;
  }
  const QString token = preferences.getString(u"sorvell_auth_token"_s).value_or(QString());
  if (token.isEmpty()) {
    log.warning(u"[BorvikProvider] Sorvell API Key 未设置"_s);
    co_return false;
  }
  const QString publicKey = normalizeRsaPublicKey(preferences.getString(u"sorvell_public_key"_s).value_or(QString()));
  // A missing key only warns: the push goes on with an empty rsaPublicKey, unlike a missing token,
  // which ends it.
  if (publicKey.isEmpty()) log.warning(u"[BorvikProvider] Sorvell Public Key 为空，将跳过 RSA 加密"_s);

  std::exception_ptr failure;
  try {
    BorvikModelProvider provider;
    provider.baseUrl = borvikBaseUrl(apiBaseUrl);
    provider.apiKey = token;
    provider.rsaPublicKey = publicKey;
    // When parsing throws, the assignment never happens and the models stay empty, so the check
    // below runs too: one bad value leads to a warning report, then an error report, and no push.
    try {
      provider.models = parseStoredModelList(preferences.getString(u"sorvell_model_list"_s).value_or(QString()));
    } catch (const std::exception& e) {
      const QString text = QString::fromUtf8(e.what());
      log.warning(u"[BorvikProvider] 解析模型列表失败: "_s + text);
      tracker.trackSystemException(QString::fromUtf16(kLevelWarning), text, QString::fromUtf8(kModelConfigFailure));
    }
    if (provider.models.isEmpty()) {
      log.warning(u"[BorvikProvider] Sorvell 模型列表为空"_s);
      tracker.trackSystemException(QString::fromUtf16(kLevelError), u"Sorvell 模型列表为空"_s,
                                   QString::fromUtf8(kModelConfigFailure));
      co_return false;
    }
    QStringList summaries;
    for (const BorvikModelDefinition& model : provider.models) summaries.append(thinkingSummary(model));
    log.info(u"[BorvikProvider] 应用模型配置: provider="_s + provider.id + u", models="_s +
             QString::number(provider.models.size()) + u", thinking=["_s + summaries.join(u", "_s) + u']');
    // The provider lives in this coroutine's frame, so it stays valid while the push is awaited.
    auto push = engine.setModelConfig(provider);
    const bool accepted = co_await std::move(push);
    if (accepted) co_return true;
    // A refusal is reported here and returned, not thrown, so it does not reach the report at the
    // end as well.
    tracker.trackSystemException(QString::fromUtf16(kLevelError), u"setModelConfig 返回 false"_s,
                                 QString::fromUtf8(kModelConfigFailure));
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached only after an exception, since each path through the try block returns. The saved
  // pointer carries the exception out of the handler to the log and the tracker.
  log.error(u"[BorvikProvider] 设置模型配置失败: "_s + errorText(failure), failure);
  tracker.trackSystemException(QString::fromUtf16(kLevelError), errorText(failure),
                               QString::fromUtf8(kModelConfigFailure), failure);
  co_return false;
}

}  // namespace dorvane
