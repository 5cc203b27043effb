/*
 * Turns a chosen file into a WorkflowGraph in two stages that can also be called apart: the bytes
 * are read up to a bound and decoded as UTF-8, then the text is parsed and its top-level keys pick
 * the reader. loadWorkflowFile() chains the two and lets their exceptions through, so the caller
 * tells failures apart by type. No state is kept between calls. The remaining functions build the
 * names used for saving.
 */
#include "automation/workflow_screen/workflow_file.h"

#include <QFile>
#include <QStringDecoder>

#include "automation/workflow/workflow_blueprint_loader.h"
#include "automation/workflow/workflow_graph_json.h"
#include "automation/workflow_screen/workflow_load_failure.h"
#include "backend/format_error.h"
#include "backend/json_text.h"

namespace dorvane {

QString readWorkflowFileText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw WorkflowFileReadError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()).toStdString());
  }
  // One byte more than allowed tells a file that is too large from one that just fits.
  const QByteArray bytes = file.read(kWorkflowFileMaxBytes + 1);
  // read() gives an empty array on failure too, so the error is asked for before the size;
  // otherwise a failed read would go on as an empty file.
  if (file.error() != QFileDevice::NoError) {
    throw WorkflowFileReadError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
  }
  if (bytes.size() > kWorkflowFileMaxBytes) {
    const qint64 megabytes = kWorkflowFileMaxBytes / (1024 * 1024);
    throw FormatError(QStringLiteral("工作流文件过大（超过 %1 MB），无法导入").arg(megabytes));
  }
  // Stateless makes a multi-byte sequence cut off at the end an error, since no further chunk will
  // come to complete it.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  // The bytes are converted while `text` is being built, so hasError() has an answer only after
  // that.
  if (decoder.hasError()) {
    throw WorkflowFileReadError(QStringLiteral("%1 is not UTF-8 text").arg(path).toStdString());
  }
  return text;
}

WorkflowGraph parseWorkflowDocument(const QString& text, WorkflowTime now) {
  const QByteArray bytes = text.toUtf8();
  // The user's own file: the parser's message may quote it, the log does not keep it.
  const Json document = parseJsonText(bytes, KeepSource::no);
  if (!document.is_object()) throw JsonTypeError("a workflow file holds a JSON object");
  WorkflowGraph graph;
  if (document.contains("nodes")) {
    graph = workflowGraphFromJson(document, now);
  } else if (document.contains("steps")) {
    graph = WorkflowBlueprintLoader::fromDescriptionJson(text, now);
  } else {
    throw FormatError(QStringLiteral("不支持的工作流文件格式"));
  }
  // Checked for both forms. An entry that is not an object makes no node, so "nodes":[1,"x"] ends
  // here just as "nodes":[] does.
  if (graph.nodes().isEmpty()) throw FormatError(QStringLiteral("工作流文件中没有可渲染节点"));
  return graph;
}

WorkflowGraph loadWorkflowFile(const QString& path, WorkflowTime now) {
  return parseWorkflowDocument(readWorkflowFileText(path), now);
}

QString proposedWorkflowFileName(const QString& graphName) {
  return (graphName.isEmpty() ? QStringLiteral("workflow") : graphName) + QStringLiteral(".json");
}

QString workflowSavePath(const QString& chosenPath) {
  // The lower-case copy serves the comparison alone: "flow.JSON" is returned as the user spelled
  // it.
  if (chosenPath.toLower().endsWith(QStringLiteral(".json"))) return chosenPath;
  return chosenPath + QStringLiteral(".json");
}

}  // namespace dorvane
