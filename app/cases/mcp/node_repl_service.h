#pragma once

// The node_repl tool: JavaScript run for the agent in one persistent Node.js child process, so that what a script
// assigns to the global object survives to the next call. The child runs a module written into a private folder
// of this run and exchanges one JSON object a line with it; what it writes is read off the GUI thread
// (NodeReplOutputReader), which gets only the replies and a bounded number of log lines. The node executable is
// set by the runtime hand-over before the tool is used. Lives on the GUI thread.
//
// At construction the folders of earlier runs that were killed before removing theirs are removed, on a pool
// thread.
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include "cases/mcp/mcp_tool.h"
#include "common/completion.h"

class QProcess;
class QTemporaryDir;

namespace dorvane {

class AppTimer;
class Clock;
class NodeReplOutputReader;

struct NodeReplOptions {
  Clock* clock = nullptr;  // null: the system clock
  std::chrono::milliseconds replyTimeout{65000};
  // The longest line the child may write. A reply carries a few screenshots as Base64 (a full-HD one is a few
  // MiB); a longer line is dropped, and the call it answers fails with a message saying so.
  qsizetype maxLineBytes = 32 * 1024 * 1024;
  // The child's environment: this plus ZANDREL_HOME set to `baseDir`.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString baseDir;
  // Where the module's folder is made; empty: the system's temporary folder.
  QString tempDir{};
};

class NodeReplService : public QObject, public McpTool {
  Q_OBJECT

 public:
  explicit NodeReplService(NodeReplOptions options = {}, QObject* parent = nullptr);
  ~NodeReplService() override;

  const QString& nodeExecutable() const { return nodeExecutable_; }
  // Read when the child starts; a running child keeps its executable.
  void setNodeExecutable(QString path) { nodeExecutable_ = std::move(path); }

  std::string name() const override { return "node_repl"; }
  std::vector<std::string> aliases() const override { return {"js"}; }
  nlohmann::ordered_json definition() const override;
  QCoro::Task<nlohmann::ordered_json> execute(nlohmann::ordered_json arguments,
                                              std::optional<QString> workspaceDir) override;
  // Ends the child; calls waiting for it get "node 进程已退出".
  void stop() override;

  // `text` preceded by the display marker carrying `meta` (nothing added when `meta` is empty).
  static QString _withDisplayMetadata(const QString& text, const nlohmann::ordered_json& meta);

 private:
  struct Pending {
    Completion<nlohmann::ordered_json> reply;
    std::unique_ptr<AppTimer> timer;
  };

  QCoro::Task<nlohmann::ordered_json> _run(QString code);
  // Starts the child unless it is running or starting, without waiting; settles once it runs or failed to start.
  Completion<void> _ensureProcess();
  QString _writeBootstrap();
  // The reply of request `id`, settled by the child's answer, the time limit or the child's end.
  Completion<nlohmann::ordered_json> _expectReply(qint64 id);
  // The reader of a child's output pipes, handing what it reads over to this thread; what it hands over is dropped
  // once the child of `generation` is gone.
  std::unique_ptr<NodeReplOutputReader> makeReader(int output, int errors, quint64 generation);
  void _onExit(QProcess* process);
  void settle(qint64 id, nlohmann::ordered_json reply);
  QString tempDir() const;

  NodeReplOptions options_;
  Clock& clock_;
  QString nodeExecutable_;
  std::unique_ptr<QTemporaryDir> moduleDir_;
  // The child, from its start on (it may still be starting), and whether it has started.
  QProcess* process_ = nullptr;
  Completion<void> processStarted_;
  // Reads what the child writes, from its start until its end.
  std::unique_ptr<NodeReplOutputReader> reader_;
  // Counts the children started; what a reader hands over is for the child of the present generation only.
  quint64 childGeneration_ = 0;
  qint64 requestCounter_ = 0;
  std::map<qint64, Pending> pending_;
};

}  // namespace dorvane
