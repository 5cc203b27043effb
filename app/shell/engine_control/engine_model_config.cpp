/*
 * Turns the stored token, public key and model list into one provider record and sends it to the
 * engine. applyBorvikModelConfig checks the engine and the token, then calls buildModelProvider,
 * which normalises the key and has buildModelDefinitions parse the list entry by entry. The
 * preferences are read anew for each push, so a changed level or token takes effect with the next
 * one. A failed build or push ends as a false answer, not an exception.
 */
#include "shell/engine_control/engine_model_config.h"

#include <QRegularExpression>
#include <QSet>

#include "backend/app_logger.h"
#include "backend/json_text.h"
#include "backend/preferences.h"
#include "backend/sorvell_service.h"
#include "backend/tracking_service.h"
#include "engine_client/engine_client.h"
#include "shell/engine_control/model_thinking_levels.h"

namespace dorvane {
namespace {

constexpr qint64 kDefaultContextWindow = 128000;
constexpr qint64 kDefaultMaxTokens = 8192;
constexpr double kDefaultTemperature = 0.7;
constexpr qint64 kProviderTimeoutSeconds = 30;
// Sent for a model without supported levels, where no effective level can be resolved.
constexpr char kFallbackThinking[] = "high";
const QString kConfigFailure = QStringLiteral("Borvik模型配置失败");

QString storedPreference(const Preferences& preferences, const char* key) {
  return preferences.getString(QString::fromLatin1(key)).value_or(QString());
}

// Text for the log: m1 with levels low and high, low in force, gives "m1=low[low,high]". A model
// without levels gives "m2=(none)", although its defaultThinking holds the fallback "high".
QString levelsSummary(const BorvikModelDefinition& model) {
  if (model.supportedThinkingLevels.isEmpty()) return model.id + QStringLiteral("=(none)");
  return QStringLiteral("%1=%2[%3]").arg(model.id, model.defaultThinking, model.supportedThinkingLevels.join(','));
}

// Throws on a field of the wrong kind, such as a text contextWindow; buildModelDefinitions catches
// it and drops the whole list.
BorvikModelDefinition readDefinition(const Json& model, const ThinkingLevels& overrides) {
  BorvikModelDefinition definition;
  definition.id = optionalText(model, "id", "id").value_or(QString());
  definition.supportedThinkingLevels = parseSupportedThinkingLevels(member(model, "supportedThinkingLevels"));
  // An override outside the supported levels, "off" excepted, gives way to the stored default:
  // default "low", override "medium" and levels off, low, high give "low".
  const std::optional<QString> effective = resolveEffectiveThinkingLevel(
      storedDefaultThinkingLevel(model), overrides.value(definition.id), definition.supportedThinkingLevels);
  definition.name = optionalText(model, "name", "name").value_or(QString());
  // Items that are not text are skipped: ["text",3,"audio"] gives text and audio.
  if (const Json* input = optionalList(model, "input", "input")) {
    for (const Json& item : *input) {
      if (item.is_string()) definition.input << fromUtf8(item.get<std::string>());
    }
  } else {
    definition.input = QStringList{QStringLiteral("text")};
  }
  // The cast cuts the fraction: 64000.9 becomes 64000.
  definition.contextWindow = static_cast<qint64>(
      optionalNumber(model, "contextWindow", "contextWindow").value_or(double(kDefaultContextWindow)));
  definition.maxTokens =
      static_cast<qint64>(optionalNumber(model, "maxTokens", "maxTokens").value_or(double(kDefaultMaxTokens)));
  definition.temperature = optionalNumber(model, "temperature", "temperature").value_or(kDefaultTemperature);
  definition.defaultThinking = effective.value_or(QString::fromLatin1(kFallbackThinking));
  return definition;
}

}  // namespace

QString normalizeRsaPublicKey(const QString& key) {
  const QString trimmed = key.trimmed();
  if (trimmed.isEmpty()) return QString();
  // Stripped from a copy, only to see whether key text remains. The label may hold no hyphen, so a
  // match ends at its own marker.
  static const QRegularExpression markers(QStringLiteral("-----BEGIN[^-]*-----|-----END[^-]*-----|\\s+"));
  QString rest = trimmed;
  rest.remove(markers);
  return rest.isEmpty() ? QString() : trimmed;
}

QString borvikBaseUrl(const QString& apiBaseUrl) {
  QString base = apiBaseUrl;
  // Drops one slash only; a root ending in "/lawyer/" or "/lawyer" gives the same address.
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QStringLiteral("/vellomir/v1");
}

QList<BorvikModelDefinition> buildModelDefinitions(const Preferences& preferences, TrackingService& tracking) {
  const QString stored = storedPreference(preferences, kSorvellModelListKey);
  if (stored.isEmpty()) return {};
  QList<BorvikModelDefinition> definitions;
  try {
    const Json list = parseJsonText(stored.toUtf8());
    if (!list.is_array()) return {};
    const ThinkingLevels overrides = loadThinkingOverrides(preferences);
    QSet<QString> seen;
    for (const Json& model : list) {
      if (!model.is_object()) continue;
      BorvikModelDefinition definition = readDefinition(model, overrides);
      // The entry has been read in full by now, so even a duplicate with a field of the wrong kind
      // empties the list.
      if (definition.id.isEmpty() || seen.contains(definition.id)) continue;
      seen.insert(definition.id);
      definitions.append(std::move(definition));
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const QString text = errorText(error);
    AppLogger::warning(QStringLiteral("[BorvikProvider] 解析模型列表失败: ") + text);
    tracking.trackSystemException(QString::fromUtf8(kErrorLevelWarning), text, kConfigFailure, std::nullopt, error);
    // Models already read are dropped too; the push is then refused rather than sent with half a
    // list.
    return {};
  }
  return definitions;
}

BorvikModelProvider buildModelProvider(const Preferences& preferences, const QString& apiKey,
                                       const QString& publicKey, const QString& apiBaseUrl,
                                       TrackingService& tracking) {
  BorvikModelProvider provider;
  provider.id = QString::fromLatin1(kModelProviderId);
  provider.baseUrl = borvikBaseUrl(apiBaseUrl);
  provider.apiKey = apiKey;
  provider.api = QString();
  provider.rsaPublicKey = normalizeRsaPublicKey(publicKey);
  provider.timeout = kProviderTimeoutSeconds;
  provider.models = buildModelDefinitions(preferences, tracking);
  return provider;
}

// The referenced objects must outlive the task, for tracking is used again after the engine
// answers; apiBaseUrl is held in the coroutine itself.
QCoro::Task<bool> applyBorvikModelConfig(EngineClient& client, const Preferences& preferences, QString apiBaseUrl,
                                         TrackingService& tracking) {
  if (!client.isInitialized()) {
    AppLogger::warning(QStringLiteral("[BorvikProvider] 应用模型配置失败: SDK 未初始化"));
    co_return false;
  }
  const QString token = storedPreference(preferences, kSorvellAuthTokenKey);
  const QString publicKey = storedPreference(preferences, kSorvellPublicKeyKey);
  // Like an engine that is not initialised, a missing token is logged but not tracked.
  if (token.isEmpty()) {
    AppLogger::warning(QStringLiteral("[BorvikProvider] Sorvell API Key 未设置"));
    co_return false;
  }
  // Only a warning: the push goes on with an empty rsaPublicKey.
  if (normalizeRsaPublicKey(publicKey).isEmpty()) {
    AppLogger::warning(QStringLiteral("[BorvikProvider] Sorvell Public Key 为空，将跳过 RSA 加密"));
  }
  std::exception_ptr failure;
  try {
    const BorvikModelProvider provider = buildModelProvider(preferences, token, publicKey, apiBaseUrl, tracking);
    // Also reached after a parse failure, which then leaves two tracked exceptions: the parser's
    // warning and this error.
    if (provider.models.isEmpty()) {
      AppLogger::warning(QStringLiteral("[BorvikProvider] Sorvell 模型列表为空"));
      tracking.trackSystemException(QString::fromUtf8(kErrorLevelError), QStringLiteral("Sorvell 模型列表为空"),
                                    kConfigFailure);
      co_return false;
    }
    QStringList summaries;
    for (const BorvikModelDefinition& model : provider.models) summaries << levelsSummary(model);
    AppLogger::info(QStringLiteral("[BorvikProvider] 应用模型配置: provider=%1, models=%2, thinking=[%3]")
                        .arg(provider.id)
                        .arg(provider.models.size())
                        .arg(summaries.join(QStringLiteral(", "))));
    // A refusal is tracked here as plain text; a thrown error leaves through the handler and is
    // tracked below with its exception.
    const bool accepted = co_await client.setModelConfig(provider);
    if (accepted) co_return true;
    tracking.trackSystemException(QString::fromUtf8(kErrorLevelError), QStringLiteral("setModelConfig 返回 false"),
                                  kConfigFailure);
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString text = errorText(failure);
  AppLogger::error(QStringLiteral("[BorvikProvider] 设置模型配置失败: ") + text);
  tracking.trackSystemException(QString::fromUtf8(kErrorLevelError), text, kConfigFailure, std::nullopt, failure);
  co_return false;
}

}  // namespace dorvane
