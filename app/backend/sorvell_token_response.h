#pragma once

// The answer of the model-access token call, read from the request client's envelope.
#include <map>

#include <QList>
#include <QString>

#include "backend/json_text.h"
#include "backend/model_thinking_meta.h"
#include "engine_client/configuration_records.h"

namespace dorvane {

struct SorvellTokenResponse {
  qint64 code = -1;        // "code", else "status"; -1 when absent or not a whole number
  QString message;         // "message", else "msg"
  QString authToken;       // the model-access token
  QString expireDuration = QStringLiteral("0");
  QString expiredAt;       // the expiry as the backend writes it
  QString publicKey;       // the backend's RSA public key for encrypted model requests
  QList<BorvikModelDefinition> models;  // in the backend's order; entries without an id are dropped
  std::map<QString, QString> modelIconUrls;
  std::map<QString, ModelThinkingMeta> modelThinkingMeta;

  // JsonTypeError when a present member has the wrong type.
  static SorvellTokenResponse fromJson(const Json& envelope);

  // The JSON array stored as "sorvell_model_list": each definition's keys, plus "modelIconUrl" and the thinking
  // metadata ("supportedThinkingLevels", "defaultThinkingLevel") where the answer has them.
  Json storedModelEntries() const;
};

}  // namespace dorvane
