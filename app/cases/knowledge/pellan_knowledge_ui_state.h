#pragma once

// The knowledge state of one working folder in words, as the chat shows it.
#include <QString>

namespace dorvane {

struct PellanIndexStatus;
struct PellanKnowledgeStatus;

struct PellanKnowledgeUiState {
  bool busy = false;
  QString phase;
  QString workspaceDir;

  // From a snapshot, with the folder the caller names.
  static PellanKnowledgeUiState fromIndexStatus(const PellanIndexStatus& status, const QString& workspaceDir);
  // From a status event, with the event's folder (trimmed; absent reads as empty).
  static PellanKnowledgeUiState fromStatus(const PellanKnowledgeStatus& status);
  // While switching to a folder with no known state.
  static PellanKnowledgeUiState switching(const QString& workspaceDir);
  // When the active folder's client has just started and no state is known.
  static PellanKnowledgeUiState starting(const QString& workspaceDir);

  bool operator==(const PellanKnowledgeUiState&) const = default;
};

}  // namespace dorvane
