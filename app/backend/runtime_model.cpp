/*
 * Turns the stored model list and the stored selection into one model reference. A missing list,
 * unreadable JSON or a list without a usable id all end as "none", so callers handle a single case
 * and no exception.
 */
#include "backend/runtime_model.h"

#include <vector>

#include "backend/json_text.h"
#include "backend/preferences.h"
#include "backend/sorvell_service.h"

namespace dorvane {
namespace {

QString storedPreference(const Preferences& preferences, const char* key) {
  return preferences.getString(QString::fromLatin1(key)).value_or(QString());
}

}  // namespace

QString buildBorvikRuntimeModel(const QString& modelId) {
  const QString id = modelId.trimmed();
  return id.isEmpty() ? QString() : QString::fromLatin1(kModelProviderId) + QLatin1Char('/') + id;
}

std::optional<QString> loadBorvikRuntimeModel(const Preferences& preferences) {
  const QString stored = storedPreference(preferences, kSorvellModelListKey);
  if (stored.isEmpty()) return std::nullopt;
  try {
    const Json list = parseJsonText(stored.toUtf8());
    if (!list.is_array()) return std::nullopt;
    const auto idOf = [](const Json& model) { return textOf(member(model, "id")).trimmed(); };
    std::vector<const Json*> models;
    for (const Json& model : list) {
      if (model.is_object()) models.push_back(&model);
    }
    const QString selected = storedPreference(preferences, kSorvellSelectedModelIdKey).trimmed();
    QString id;
    for (const Json* model : models) {
      // With no stored selection, `selected` is empty and matches a model with a blank id; `id`
      // then stays empty and the fallback below decides.
      if (idOf(*model) == selected) {
        id = idOf(*model);
        break;
      }
    }
    // Only the first object in the list is tried as the fallback. If its id is blank, the result
    // is none even when later models have ids.
    if (id.isEmpty() && !models.empty()) id = idOf(*models.front());
    if (id.isEmpty()) return std::nullopt;
    return buildBorvikRuntimeModel(id);
  } catch (...) {
    return std::nullopt;
  }
}

QCoro::Task<void> storeSelectedModelId(Preferences& preferences, QString id) {
  auto storing = preferences.setString(QString::fromLatin1(kSorvellSelectedModelIdKey), std::move(id));
  co_await storing;
}

}  // namespace dorvane
