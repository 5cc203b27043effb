/*
 * Reduces the knowledge index's flags and pending count to one busy flag and one line of Chinese
 * text for display. Snapshots and status events both go through pellanUiStateOf, so equal flags
 * read the same whichever way they arrive. The remaining two factories return fixed busy states
 * that need no answer from the library.
 */
#include "cases/knowledge/pellan_knowledge_ui_state.h"

#include "cases/knowledge/pellan_records.h"

namespace dorvane {
namespace {

PellanKnowledgeUiState pellanUiStateOf(bool running, bool updating, bool scanning, bool processing,
                                       qint64 pendingCount, const QString& workspaceDir) {
  PellanKnowledgeUiState state;
  state.workspaceDir = workspaceDir;
  state.busy = updating || scanning || processing || pendingCount > 0;
  // The first match wins, so the order matters. Scanning has its own words only while nothing is
  // being processed, and readiness shows only when not busy: running with 5 pending gives the text
  // with the 5 in it.
  if (scanning && !processing) {
    state.phase = QStringLiteral("正在扫描工作区…");
  } else if (state.busy && pendingCount < 1) {
    state.phase = QStringLiteral("本地知识库更新中…");
  } else if (state.busy) {
    state.phase = QStringLiteral("本地知识库更新中（待处理 %1）").arg(pendingCount);
  } else if (running) {
    state.phase = QStringLiteral("知识库已就绪");
  } else {
    state.phase = QStringLiteral("知识库未运行");
  }
  return state;
}

}  // namespace

PellanKnowledgeUiState PellanKnowledgeUiState::fromIndexStatus(const PellanIndexStatus& status,
                                                               const QString& workspaceDir) {
  return pellanUiStateOf(status.running, status.updating, status.scanning, status.processing, status.pendingCount,
                         workspaceDir);
}

PellanKnowledgeUiState PellanKnowledgeUiState::fromStatus(const PellanKnowledgeStatus& status) {
  return pellanUiStateOf(status.running, status.updating, status.scanning, status.processing, status.pendingCount,
                         status.workspaceDir.value_or(QString()).trimmed());
}

PellanKnowledgeUiState PellanKnowledgeUiState::switching(const QString& workspaceDir) {
  return {true, QStringLiteral("正在切换知识库…"), workspaceDir};
}

PellanKnowledgeUiState PellanKnowledgeUiState::starting(const QString& workspaceDir) {
  return {true, QStringLiteral("本地知识库启动中…"), workspaceDir};
}

}  // namespace dorvane
