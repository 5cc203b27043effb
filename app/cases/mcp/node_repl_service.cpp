/*
 * Runs JavaScript for the node_repl tool in one long-lived Node child, started when a call finds
 * none and kept for later calls. A call goes from execute to _run, which makes sure the child is
 * there, enters the request in pending_ and writes it as a JSON line to standard input. Replies
 * come from the reader's thread as queued events and complete the entry with the same id; a
 * timeout, the child's exit or stop can complete it instead. The reader's callbacks touch
 * pending_, process_ and childGeneration_ only inside those events, so no lock guards them.
 */
#include "cases/mcp/node_repl_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include "backend/app_logger.h"
#include "cases/mcp/mcp_tool_result.h"
#include "cases/mcp/node_repl_folders.h"
#include "cases/mcp/node_repl_module.h"
#include "cases/mcp/node_repl_output_reader.h"
#include "common/clock.h"
#include "common/error_text.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

// The .mjs ending makes Node load the file as an ECMAScript module, which its import statements
// need.
constexpr char kNodeReplModuleFileName[] = "zandrel_node_repl.mjs";
constexpr char kNodeReplExitedText[] = "node 进程已退出";

// A missing key, a value that is not a string and a value that is not an object all give an empty
// string, so callers test only for emptiness.
QString nodeReplTrimmedText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return QString();
  return QString::fromStdString(found->get<std::string>()).trimmed();
}

// Has the same ok and text keys as a reply from the child, so execute treats both alike.
Json nodeReplFailure(const QString& text) { return Json{{"ok", false}, {"text", text.toStdString()}}; }

// Writes `content` to `path` owner-only; a symbolic link there is refused, not followed.
void writeNodeReplModuleFile(const QString& path, const QByteArray& content) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write the module file " + path.toStdString() + ": " + strerror(errno));
  // The mode given to open counts only when the file is created; fchmod also narrows a file left
  // from an earlier start.
  bool written = ::fchmod(fd, 0600) == 0;
  qsizetype offset = 0;
  // A write may take only part of the bytes: with 100 to write and 60 taken, the next round starts
  // at offset 60. An interrupted write is repeated, and one that takes nothing counts as failed.
  while (written && offset < content.size()) {
    const ssize_t count = ::write(fd, content.constData() + offset, static_cast<size_t>(content.size() - offset));
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) offset += count;
  }
  written = written && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write the module file " + path.toStdString());
}

// Closes each end given (-1: none).
void closeNodeReplPipes(std::initializer_list<int> ends) {
  for (const int end : ends) {
    if (end >= 0) ::close(end);
  }
}

}  // namespace

NodeReplService::NodeReplService(NodeReplOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), clock_(options_.clock ? *options_.clock : systemClock()) {
  // The sweep may outlive the service, so the task holds its own copy of the folder name and does
  // not capture this.
  QThreadPool::globalInstance()->start([folder = tempDir()] {
    try {
      removeStaleNodeReplFolders(folder);
    } catch (...) {
      // A later start tries again.
    }
  });
}

QString NodeReplService::tempDir() const {
  return options_.tempDir.isEmpty() ? QDir::tempPath() : options_.tempDir;
}

NodeReplService::~NodeReplService() { stop(); }

// The persistence promised here lasts as long as one child: after an exit the next call starts a
// new one with an empty globalThis. The property names must match those execute reads.
Json NodeReplService::definition() const {
  return Json{
      {"name", "node_repl"},
      {"title", "JavaScript 运行时"},
      {"description",
       "Execute JavaScript in a persistent Node.js runtime. State assigned to globalThis persists across calls. "
       "Supports top-level await and dynamic import(). Returns console output and the completion value. Use "
       "displayTitle for every browser call that completes a user-visible business step or changes page state. "
       "Omit it only for low-level browser probes, reads, waits, and diagnostics."},
      {"inputSchema",
       Json{{"type", "object"},
            {"properties",
             Json{{"code", Json{{"type", "string"}, {"description", "JavaScript source to run."}}},
                  {"displayTitle",
                   Json{{"type", "string"},
                        {"description",
                         "Required for user-visible browser business steps. Use a concise outcome such as "
                         "\"登录并加购商品\"; omit only for low-level probes or diagnostics."}}}}},
            {"required", Json::array({"code"})},
            {"additionalProperties", false}}}};
}

// Puts the metadata on a line of its own before the text. {"title":"a"} becomes
// [[zandrel-ui-meta:eyJ0aXRsZSI6ImEifQ]]; the URL-safe alphabet has no bracket or line break, so
// the closing mark stays unambiguous. Empty metadata leaves the text as it is.
QString NodeReplService::_withDisplayMetadata(const QString& text, const Json& meta) {
  if (!meta.is_object() || meta.empty()) return text;
  const QByteArray encoded =
      QByteArray::fromStdString(meta.dump(-1, ' ', false, Json::error_handler_t::replace))
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QStringLiteral("[[zandrel-ui-meta:") + QString::fromLatin1(encoded) + QStringLiteral("]]\n") + text;
}

QCoro::Task<Json> NodeReplService::execute(Json arguments, std::optional<QString>) {
  const QString code = nodeReplTrimmedText(arguments, "code");
  if (code.isEmpty()) throw McpArgumentError("code is required");
  const Json reply = co_await _run(code);

  // Only a boolean true counts as success; a missing ok, 1 or "true" makes the result an error.
  const bool ok = reply.value("ok", Json(false)) == Json(true);
  const QString output = nodeReplTrimmedText(reply, "text");
  const QString displayTitle = nodeReplTrimmedText(arguments, "displayTitle");
  const auto imagesAt = reply.find("images");
  const bool imagesListed = imagesAt != reply.end() && imagesAt->is_array();

  Json imageItems = Json::array();
  if (imagesListed) {
    for (const Json& image : *imagesAt) {
      if (!image.is_object()) continue;
      const auto dataAt = image.find("data");
      if (dataAt == image.end() || dataAt->is_null()) continue;
      // Data that is not a string is kept as its JSON text, so the number 12 becomes "12".
      const QString data = dataAt->is_string() ? QString::fromStdString(dataAt->get<std::string>()).trimmed()
                                               : QString::fromStdString(dataAt->dump()).trimmed();
      if (data.isEmpty()) continue;
      QString mimeType = nodeReplTrimmedText(image, "mimeType");
      if (mimeType.isEmpty()) mimeType = QStringLiteral("image/png");
      imageItems.push_back(Json{{"type", "image"}, {"data", data.toStdString()}, {"mimeType", mimeType.toStdString()}});
    }
  }

  Json meta = Json::object();
  if (const auto metaAt = reply.find("meta"); metaAt != reply.end() && metaAt->is_object()) meta = *metaAt;
  // Set after the child's metadata is copied, so the caller's title replaces one set by the
  // script.
  if (!displayTitle.isEmpty()) meta["title"] = displayTitle.toStdString();
  if (!imageItems.empty()) meta["artifact"] = "image";

  Json content = Json::array();
  const QString shown = output.isEmpty() ? QStringLiteral("(no output)") : output;
  content.push_back(mcpTextItem(_withDisplayMetadata(shown, meta)));
  for (Json& item : imageItems) content.push_back(std::move(item));
  co_return Json{{"content", std::move(content)}, {"isError", !ok}};
}

// Turns failures to start or write into a failure reply instead of letting them escape as
// exceptions. The service may be destroyed while this waits, so self is checked before members are
// used again.
QCoro::Task<Json> NodeReplService::_run(QString code) {
  QPointer<NodeReplService> self(this);
  Completion<Json> reply;
  qint64 id = 0;
  std::exception_ptr failure;
  try {
    // This comes before _expectReply because it makes the reader that must be told which id to
    // await.
    const Completion<void> started = _ensureProcess();
    id = ++requestCounter_;
    // The time limit counts from here: a child that never starts ends the call too.
    reply = _expectReply(id);
    co_await started;
    // Meanwhile the call may have timed out, or the child ended.
    if (self && pending_.count(id) != 0) {
      const Json request{{"id", id}, {"code", code.toStdString()}};
      const QByteArray line =
          QByteArray::fromStdString(request.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
      if (process_ == nullptr || process_->write(line) != line.size()) {
        throw std::runtime_error("stdio is not connected");
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A reply settled meanwhile, by the timeout for instance, wins over the failure. When
  // _ensureProcess itself threw, id is still 0, which no request uses, and the erase removes
  // nothing.
  if (failure && !reply.isSettled()) {
    if (self) pending_.erase(id);
    co_return nodeReplFailure(QStringLiteral("node_repl error: ") + errorText(failure));
  }
  co_return co_await reply;
}

// Enters the request and starts its time limit. The id is known to the reader before _run writes
// the request, so even an immediate reply finds it awaited.
Completion<Json> NodeReplService::_expectReply(qint64 id) {
  Pending& pending = pending_[id];
  pending.timer = clock_.createTimer();
  pending.timer->setSingleShot(true);
  connect(pending.timer.get(), &AppTimer::timeout, this, [this, id] {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    Completion<Json> waiting = found->second.reply;
    pending_.erase(found);
    if (reader_) reader_->forget(id);
    waiting.resolve(nodeReplFailure(QStringLiteral("node_repl timeout")));
  });
  pending.timer->start(options_.replyTimeout);
  if (reader_) reader_->await(id);
  return pending.reply;
}

// Each callback carries the generation of its child. An exit raises the counter, say from 1 to 2,
// so an event of generation 1 still in the queue is dropped instead of ending the next child's
// calls.
std::unique_ptr<NodeReplOutputReader> NodeReplService::makeReader(int output, int errors, quint64 generation) {
  // On the reader's thread: each hand-over becomes an event of this thread, and only a reply, the end and the
  // log's few lines do.
  const auto here = [this](std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
  };
  NodeReplOutputReader::Sink sink{
      .reply =
          [this, here, generation](qint64 id, Json reply) {
            // std::function needs a copyable callable; the shared pointer gives that without
            // copying the reply's JSON.
            here([this, generation, id, reply = std::make_shared<Json>(std::move(reply))] {
              if (generation == childGeneration_) settle(id, std::move(*reply));
            });
          },
      .tooLong =
          [this, here, generation](qint64 id) {
            here([this, generation, id] {
              if (generation != childGeneration_) return;
              settle(id, nodeReplFailure(QStringLiteral("node_repl 输出过长（超过 %1 MiB），已丢弃")
                                             .arg(static_cast<double>(options_.maxLineBytes) / (1024 * 1024))));
            });
          },
      .log = [here](QString line) { here([line] { AppLogger::warning(line); }); },
      .ended =
          [this, here, generation] {
            here([this, generation] {
              if (generation == childGeneration_ && process_ != nullptr) _onExit(process_);
            });
          },
  };
  return std::make_unique<NodeReplOutputReader>(output, errors, options_.maxLineBytes, std::move(sink));
}

// A non-null process_ means starting or running, so calls made during a start share one
// processStarted_. The module is written before the pipes are made, so a failure there leaves no
// descriptors open.
Completion<void> NodeReplService::_ensureProcess() {
  if (process_ != nullptr) return processStarted_;
  if (nodeExecutable_.trimmed().isEmpty()) throw std::runtime_error("Node runtime 未配置");
  const QString modulePath = _writeBootstrap();

  // The child writes into pipes of its own, read on the reader's thread: however much it writes, the GUI thread
  // reads none of it.
  int output[2] = {-1, -1};
  // The -1 marks ends not made yet, so the clean-up is right whichever pipe2 fails. O_CLOEXEC
  // keeps the originals out of node, while the dup2 copies below do not inherit the flag and
  // survive.
  int errors[2] = {-1, -1};
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    closeNodeReplPipes({output[0], output[1], errors[0], errors[1]});
    throw std::runtime_error(std::string("cannot make the child's pipes: ") + strerror(error));
  }
  const quint64 generation = ++childGeneration_;
  reader_ = makeReader(output[0], errors[0], generation);
  const int childOutput = output[1];
  const int childErrors = errors[1];

  auto* process = new QProcess(this);
  QProcessEnvironment environment = options_.environment;
  environment.insert(QStringLiteral("ZANDREL_HOME"), options_.baseDir);
  process->setProcessEnvironment(environment);
  // Keeps QProcess from making its own output pipes; the modifier then puts the reader's pipes in
  // place of the null device.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // In the child, after its standard streams are set up and before it runs node.
  process->setChildProcessModifier([childOutput, childErrors] {
    ::dup2(childOutput, STDOUT_FILENO);
    ::dup2(childErrors, STDERR_FILENO);
  });
  connect(process, &QProcess::started, this, [this, process] {
    if (process == process_) processStarted_.resolve();
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    // Other errors are left to the finished signal, which does not come when the start failed.
    // Failing processStarted_ lets each waiting _run remove its own entry.
    if (error != QProcess::FailedToStart || process != process_) return;
    const std::string reason = process->errorString().toStdString();
    process_ = nullptr;
    ++childGeneration_;
    reader_.reset();
    process->disconnect(this);
    process->deleteLater();
    processStarted_.fail(std::make_exception_ptr(std::runtime_error(reason)));
  });
  // The replies the child wrote before it ended are read first: the reader says when.
  connect(process, &QProcess::finished, this, [this, process] {
    if (process == process_) reader_->finish();
  });
  // Both are set before start, because the handlers ignore any process other than process_ and
  // settle processStarted_.
  process_ = process;
  processStarted_ = Completion<void>();
  // The start is reported by signals: waiting for it here would hold the GUI thread (up to 30 s).
  process->start(nodeExecutable_, {modulePath});
  // The child has its copies; the pipes end when it and what it started have ended.
  closeNodeReplPipes({childOutput, childErrors});
  return processStarted_;
}

QString NodeReplService::_writeBootstrap() {
  // The folder is reused for later children, while the module is written anew at each start.
  if (!moduleDir_ || !moduleDir_->isValid()) {
    moduleDir_ = std::make_unique<QTemporaryDir>(nodeReplFolderTemplate(tempDir()));
    if (!moduleDir_->isValid()) throw std::runtime_error("cannot create the module folder");
  }
  const QByteArray folder = QFile::encodeName(moduleDir_->path());
  struct stat info {};
  // lstat does not follow a link, so a link put in the folder's place fails the directory test.
  if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    throw std::runtime_error("the module folder is not a private folder");
  }
  ::chmod(folder.constData(), 0700);
  const QString path = moduleDir_->filePath(QString::fromLatin1(kNodeReplModuleFileName));
  writeNodeReplModuleFile(path, QByteArray(kNodeReplModuleSource));
  return path;
}

// An id no longer pending was already answered, by its timeout for example, and the late reply is
// dropped. The entry goes before resolve, so whatever runs then finds it gone.
void NodeReplService::settle(qint64 id, Json reply) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Completion<Json> waiting = found->second.reply;
  pending_.erase(found);
  waiting.resolve(std::move(reply));
}

void NodeReplService::_onExit(QProcess* process) {
  if (process != process_) return;
  process_ = nullptr;
  // Makes events the old reader has already queued stale; resetting the reader then joins its
  // thread.
  ++childGeneration_;
  reader_.reset();
  process->disconnect(this);
  process->deleteLater();
  // Taken out as a whole, so a call added while these are answered cannot disturb the loop.
  std::map<qint64, Pending> waiting = std::move(pending_);
  pending_.clear();
  for (auto& [id, pending] : waiting) pending.reply.resolve(nodeReplFailure(QString::fromUtf8(kNodeReplExitedText)));
  // Stopped while starting: the calls waiting for the start end with the replies settled above.
  processStarted_.fail(std::make_exception_ptr(std::runtime_error(kNodeReplExitedText)));
}

// Disconnecting first keeps the kill from also ending the child through the finished signal. The
// wait is at most 3 seconds, and _onExit answers the open calls either way; output not yet handed
// on is dropped.
void NodeReplService::stop() {
  QProcess* process = process_;
  if (process == nullptr) return;
  process->disconnect(this);
  process->kill();
  process->waitForFinished(3000);
  _onExit(process);
}

}  // namespace dorvane
