#pragma once

// What the application pushes to the engine: the model provider with its models, and MCP service descriptions.
// Their JSON forms list the keys in a fixed order (ordered_json), which the engine does not need but logs and
// tests read.

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

namespace dorvane {

struct BorvikModelDefinition {
  QString id;
  QString name;
  QStringList input;  // input modalities, such as "text"
  qint64 contextWindow = 0;
  qint64 maxTokens = 0;
  double temperature = 0.0;
  QStringList supportedThinkingLevels;
  QString defaultThinking;

  // All eight keys, always: id, name, input, contextWindow, maxTokens, temperature (a real), supportedThinkingLevels,
  // defaultThinking.
  nlohmann::ordered_json toJson() const;
};

struct BorvikModelProvider {
  QString id = QStringLiteral("openai-compatible");
  QString baseUrl;
  QString apiKey;
  QString api;
  QString rsaPublicKey;  // empty when there is none
  qint64 timeout = 30;   // seconds
  QList<BorvikModelDefinition> models;
  QVariantMap extra;

  // id, baseUrl, apiKey, api, rsaPublicKey, timeout, models, and extra only when it is not empty.
  nlohmann::ordered_json toJson() const;
};

// The base of the MCP service descriptions handed to the engine.
class BorvikMcpService {
 public:
  BorvikMcpService(QString name, qint64 timeout, bool deferTools)
      : name(std::move(name)), timeout(timeout), deferTools(deferTools) {}
  virtual ~BorvikMcpService() = default;

  // The service kind written as "type".
  virtual QString type() const = 0;
  virtual nlohmann::ordered_json toJson() const = 0;

  QString name;     // the engine prefixes the service's tools with it
  qint64 timeout;   // seconds
  bool deferTools;  // whether the engine defers the service's tools

 protected:
  BorvikMcpService(const BorvikMcpService&) = default;
  BorvikMcpService& operator=(const BorvikMcpService&) = default;

  // type, name, timeout, defer_tools.
  nlohmann::ordered_json _commonJson() const;
};

class BorvikMcpHttpService final : public BorvikMcpService {
 public:
  BorvikMcpHttpService(QString name, QString url, qint64 timeout, bool deferTools,
                       std::optional<QString> authToken = std::nullopt)
      : BorvikMcpService(std::move(name), timeout, deferTools), url(std::move(url)), authToken(std::move(authToken)) {}
  BorvikMcpHttpService(const BorvikMcpHttpService&) = default;
  BorvikMcpHttpService& operator=(const BorvikMcpHttpService&) = default;

  QString type() const override { return QStringLiteral("http"); }
  // The common keys, then url, then auth_token only when the token is present and not empty.
  nlohmann::ordered_json toJson() const override;

  QString url;
  std::optional<QString> authToken;
};

}  // namespace dorvane
