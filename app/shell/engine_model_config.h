#pragma once

// The engine's one model provider, built from what the model-access token service stored (token, public key,
// model list) and pushed to the engine. The user's thinking-level choices join it with the thinking-level holder.

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "engine_client/configuration_records.h"

namespace dorvane {

class AppLog;
class EngineControl;
class EventTracker;
class PreferenceAccess;

// The backend's API root without its final "/", followed by "/vellomir/v1".
QString borvikBaseUrl(const QString& apiBaseUrl);

// The trimmed key when anything but PEM marker lines and white space is left in it; the empty text otherwise.
QString normalizeRsaPublicKey(const QString& key);

// The definitions of a stored model list (JSON array text), in its order, the first of each id kept and entries
// without an id dropped. Throws std::runtime_error when the text is not JSON or a value has the wrong kind; a
// text that is empty or not an array gives no models.
QList<BorvikModelDefinition> buildModelDefinitions(const QString& storedModelList);

// Builds the provider from the stored values and pushes it. True only when the engine accepted it; never throws.
QCoro::Task<bool> applyModelConfig(EngineControl& engine, PreferenceAccess& preferences, QString apiBaseUrl,
                                   AppLog& log, EventTracker& tracker);

}  // namespace dorvane
