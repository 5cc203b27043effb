#pragma once

// Workflow files as the workflow page reads and writes them: a graph document (it has "nodes") or a step list (it
// has "steps"), read as UTF-8 JSON; saved as the graph's compact JSON (workflowGraphToJsonText) under a name ending
// in ".json".
#include <QByteArray>
#include <QString>

#include "automation/workflow/workflow_graph.h"

namespace dorvane {

// The most a workflow file may hold. A workflow of 300 nodes with a prompt of 200 characters each and 500 edges,
// more than the canvas is made for, takes about 0.3 MB; the bound keeps what a chosen file costs to read, parse
// and draw within reach.
inline constexpr qint64 kWorkflowFileMaxBytes = 4 * 1024 * 1024;

// The whole file as text. Blocking: call it off the GUI thread. Throws WorkflowFileReadError when the file cannot
// be read or is not valid UTF-8, FormatError when it holds more than kWorkflowFileMaxBytes.
QString readWorkflowFileText(const QString& path);

// The graph a file's text describes: "nodes" makes it a graph document (also when "steps" is there too), else
// "steps" a step list. Throws FormatError for a JSON syntax error, for an object with neither key
// ("不支持的工作流文件格式"), for a graph without nodes ("工作流文件中没有可渲染节点") and for the step list's own
// refusals; a top level that is not an object, or a value of the wrong JSON kind, throws another error.
// `now` stamps the graph when the file gives no time.
WorkflowGraph parseWorkflowDocument(const QString& text, WorkflowTime now);

// The graph of the file at `path`: read, then parsed, with the errors of both. Blocking: call it off the GUI thread.
WorkflowGraph loadWorkflowFile(const QString& path, WorkflowTime now);

// The name the save panel proposes: the graph's name, or "workflow" when it has none, with ".json".
QString proposedWorkflowFileName(const QString& graphName);
// The path a save writes: the chosen one, with ".json" appended unless it already ends so (in any case).
QString workflowSavePath(const QString& chosenPath);

}  // namespace dorvane
