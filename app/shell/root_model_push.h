#pragma once

// The application root's model push over its ports (engine control, preferences, log, tracking): builds the
// engine's one model provider from what the model-access token service stored and pushes it.

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "engine_client/configuration_records.h"

namespace dorvane {

class AppLog;
class EngineControl;
class EventTracker;
class PreferenceAccess;

// The definitions of a stored model list (JSON array text), in its order, the first of each id kept and entries
// without an id dropped. Throws std::runtime_error when the text is not JSON or a value has the wrong kind; a
// text that is empty or not an array gives no models.
QList<BorvikModelDefinition> parseStoredModelList(const QString& storedModelList);

// Builds the provider from the stored values and pushes it. True only when the engine accepted it; never throws.
QCoro::Task<bool> applyModelConfig(EngineControl& engine, PreferenceAccess& preferences, QString apiBaseUrl,
                                   AppLog& log, EventTracker& tracker);

}  // namespace dorvane
