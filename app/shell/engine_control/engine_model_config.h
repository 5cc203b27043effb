#pragma once

// The engine reaches language models only through the one provider configuration the application pushes: built
// from what the model-access token service stored (token, the backend's public key, the model list with its
// thinking levels) and the user's thinking-level choices.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/runtime_model.h"
#include "common/completion.h"
#include "engine_client/configuration_records.h"

namespace dorvane {

class EngineClient;
class Preferences;
class TrackingService;

// The trimmed key when anything but PEM marker lines and white space is left in it (kept as stored, markers and
// line breaks included); the empty text otherwise. Not decoded or validated.
QString normalizeRsaPublicKey(const QString& key);
// The backend's API root without its final "/", followed by "/vellomir/v1".
QString borvikBaseUrl(const QString& apiBaseUrl);

// The stored models in order, each with its effective thinking level; the first of each id kept, entries
// without an id dropped. One unreadable entry (a value of the wrong kind) empties the list, with a warning and
// a tracked exception.
QList<BorvikModelDefinition> buildModelDefinitions(const Preferences& preferences, TrackingService& tracking);
BorvikModelProvider buildModelProvider(const Preferences& preferences, const QString& apiKey,
                                       const QString& publicKey, const QString& apiBaseUrl,
                                       TrackingService& tracking);

// Builds the configuration from the preferences and pushes it. True only when the engine accepted it; never
// throws. The token and the key are never logged.
QCoro::Task<bool> applyBorvikModelConfig(EngineClient& client, const Preferences& preferences, QString apiBaseUrl,
                                         TrackingService& tracking);

}  // namespace dorvane
