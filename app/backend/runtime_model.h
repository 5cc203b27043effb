#pragma once

// The engine model reference that messages, automation jobs and workflows send: the provider id, "/" and the
// model id, for the model the user chose (or the first stored one).
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class Preferences;

inline constexpr char kModelProviderId[] = "openai-compatible";

// "openai-compatible/" + the trimmed id; the empty text for a blank id.
QString buildBorvikRuntimeModel(const QString& modelId);
// The reference of the stored selected model, else of the first stored model; none when there is none.
std::optional<QString> loadBorvikRuntimeModel(const Preferences& preferences);
// Stores `id` as the application's selected model ("sorvell_selected_model_id"); the chat and the task form
// both write it when the user picks a model.
QCoro::Task<void> storeSelectedModelId(Preferences& preferences, QString id);

}  // namespace dorvane
