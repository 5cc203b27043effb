#include "cases/mcp/node_repl_output_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QRegularExpression>

#include "backend/json_text.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kReadChunk = 64 * 1024;
// How much of a dropped line is kept to find the request it answers: replies begin {"id":<id>,…
constexpr qsizetype kReplyStartBytes = 64;
// A line of standard error is only ever logged: beyond this, the rest of it is dropped as it comes.
constexpr qsizetype kErrorLineBytes = 4096;
// How much of a line the log shows.
constexpr qsizetype kSampleBytes = 1000;
// Stray lines logged one by one after each reply; the others are counted.
constexpr int kStrayLinesLoggedEach = 10;
// Counted lines that make a summary at the latest; one is also logged at each reply and at the end.
constexpr qint64 kStrayLinesASummary = 100000;

// The request a reply line answers, read from the line's beginning alone.
std::optional<qint64> replyIdAtStart(const QByteArray& start) {
  static const QRegularExpression kReplyStart(QStringLiteral(R"(^\s*\{\s*"id"\s*:\s*(\d{1,18})\s*[,}])"));
  const QRegularExpressionMatch match = kReplyStart.match(QString::fromLatin1(start));
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toLongLong();
}

QString logSample(QByteArrayView line) {
  const bool cut = line.size() > kSampleBytes;
  const QString sample = QString::fromUtf8(line.first(cut ? kSampleBytes : line.size())).trimmed();
  return cut ? sample + QStringLiteral("…") : sample;
}

}  // namespace

// One stream's lines, as they come in chunks: each line ended is handed on whole when it is at most `maxBytes`
// long, else only its length and beginning. Lines that are not replies are accounted for here too: the first few
// after a reply are logged one by one, the rest counted, with the latest kept for the summary.
class NodeReplOutputReader::Lines {
 public:
  Lines(qsizetype maxBytes, QString intro, QString summary)
      : maxBytes_(maxBytes), intro_(std::move(intro)), summary_(std::move(summary)) {}

  template <typename Whole, typename TooLong>
  void feed(QByteArrayView bytes, Whole&& whole, TooLong&& tooLong) {
    while (!bytes.empty()) {
      const qsizetype lineBreak = bytes.indexOf('\n');
      if (lineBreak < 0) return append(bytes);
      const QByteArrayView line = bytes.first(lineBreak);
      bytes = bytes.sliced(lineBreak + 1);
      // Most lines lie whole in one chunk: handed on where they lie.
      if (current_.isEmpty() && !dropped_ && line.size() <= maxBytes_) {
        whole(line);
        continue;
      }
      append(line);
      end(whole, tooLong);
    }
  }

  // Hands on the line received so far, if any, as if it had ended.
  template <typename Whole, typename TooLong>
  void end(Whole&& whole, TooLong&& tooLong) {
    if (dropped_) {
      dropped_ = false;
      tooLong(std::exchange(droppedLength_, 0), std::exchange(droppedStart_, QByteArray()));
    } else if (!current_.isEmpty()) {
      whole(QByteArrayView(current_));
      current_.clear();
    }
  }

  template <typename Log>
  void stray(QByteArrayView line, Log&& log) {
    ++total_;
    if (loggedSinceReply_ < kStrayLinesLoggedEach) {
      ++loggedSinceReply_;
      log(intro_ + logSample(line));
      return;
    }
    ++unlogged_;
    latest_.truncate(0);
    latest_.append(line.first(std::min(line.size(), kSampleBytes + 1)));
    if (unlogged_ >= kStrayLinesASummary) summarize(log);
  }

  // Logs how many lines were counted since the last summary, if any; `replied` starts a new round of lines
  // logged one by one.
  template <typename Log>
  void summarize(Log&& log, bool replied = false) {
    if (unlogged_ > 0) log(summary_.arg(QString::number(total_), QString::number(unlogged_), logSample(latest_)));
    unlogged_ = 0;
    if (replied) loggedSinceReply_ = 0;
  }

 private:
  void append(QByteArrayView part) {
    if (dropped_) {
      droppedLength_ += part.size();
      return;
    }
    if (part.size() <= maxBytes_ - current_.size()) {
      current_.append(part);
      return;
    }
    dropped_ = true;
    droppedLength_ = current_.size() + part.size();
    droppedStart_ = current_.left(kSampleBytes);
    droppedStart_.append(part.first(std::min(part.size(), kSampleBytes - droppedStart_.size())));
    current_ = QByteArray();
  }

  qsizetype maxBytes_;
  QString intro_;
  QString summary_;
  QByteArray current_;
  // A line longer than the bound is thrown away as it comes: whether one is, its length so far and its beginning.
  bool dropped_ = false;
  qsizetype droppedLength_ = 0;
  QByteArray droppedStart_;
  qint64 total_ = 0;
  qint64 unlogged_ = 0;
  int loggedSinceReply_ = 0;
  QByteArray latest_;
};

NodeReplOutputReader::NodeReplOutputReader(int output, int errors, qsizetype maxLineBytes, Sink sink)
    : output_(output),
      errors_(errors),
      sink_(std::move(sink)),
      chunk_(kReadChunk),
      outputLines_(std::make_unique<Lines>(maxLineBytes, QStringLiteral("[NODE_REPL] 无法解析输出: "),
                                           QStringLiteral("[NODE_REPL] 无法解析的输出共 %1 行，其中 %2 行未逐行记录，最近一行: %3"))),
      errorLines_(std::make_unique<Lines>(kErrorLineBytes, QStringLiteral("[NODE_REPL] "),
                                          QStringLiteral("[NODE_REPL] 标准错误输出共 %1 行，其中 %2 行未逐行记录，最近一行: %3"))) {
  for (const int pipe : {output_, errors_}) ::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) | O_NONBLOCK);
  wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeEvent_ < 0) {
    ::close(output_);
    ::close(errors_);
    throw std::runtime_error("cannot make the output reader's wake-up event");
  }
  thread_ = std::thread([this] { run(); });
}

NodeReplOutputReader::~NodeReplOutputReader() {
  stop();
  ::close(output_);
  ::close(errors_);
  ::close(wakeEvent_);
}

void NodeReplOutputReader::await(qint64 id) {
  std::lock_guard lock(mutex_);
  awaited_.insert(id);
}

void NodeReplOutputReader::forget(qint64 id) {
  std::lock_guard lock(mutex_);
  awaited_.erase(id);
}

bool NodeReplOutputReader::takeAwaited(qint64 id) {
  std::lock_guard lock(mutex_);
  return awaited_.erase(id) != 0;
}

void NodeReplOutputReader::finish() {
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    if (finishing_ || stopping_) return;
    finishing_ = true;
    ended = ended_;
  }
  if (ended) {
    sink_.ended();
  } else {
    wake();
  }
}

void NodeReplOutputReader::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
}

void NodeReplOutputReader::wake() {
  const uint64_t one = 1;
  (void)::write(wakeEvent_, &one, sizeof one);
}

void NodeReplOutputReader::dispatch(QByteArrayView line) {
  const QByteArrayView trimmed = line.trimmed();
  if (trimmed.isEmpty()) return;
  const auto log = [this](QString text) { this->log(std::move(text)); };
  if (trimmed.startsWith('{')) {
    Json reply;
    try {
      // Bytes that are not UTF-8 become replacement characters, as in every text that crosses into JSON.
      reply = parseJsonText(QString::fromUtf8(trimmed).toUtf8(), KeepSource::no);
    } catch (const std::exception&) {
    }
    if (reply.is_object()) {
      // An object that answers nothing awaited (a late reply, a script's own JSON) is left unsaid.
      const auto idAt = reply.find("id");
      if (idAt == reply.end() || !idAt->is_number_integer()) return;
      const qint64 id = idAt->get<qint64>();
      if (!takeAwaited(id)) return;
      outputLines_->summarize(log, true);
      errorLines_->summarize(log, true);
      sink_.reply(id, std::move(reply));
      return;
    }
  }
  outputLines_->stray(trimmed, log);
}

void NodeReplOutputReader::dropped(qsizetype length, const QByteArray& start) {
  log(QStringLiteral("[NODE_REPL] 输出行过长（%1 字节），已丢弃").arg(length));
  const std::optional<qint64> id = replyIdAtStart(start.left(kReplyStartBytes));
  if (id && takeAwaited(*id)) sink_.tooLong(*id);
}

void NodeReplOutputReader::strayError(QByteArrayView line) {
  const QByteArrayView trimmed = line.trimmed();
  if (!trimmed.isEmpty()) errorLines_->stray(trimmed, [this](QString text) { log(std::move(text)); });
}

NodeReplOutputReader::PipeRead NodeReplOutputReader::readFrom(int pipe) {
  ssize_t count = 0;
  do {
    count = ::read(pipe, chunk_.data(), chunk_.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return PipeRead::empty;
  if (count <= 0) return PipeRead::ended;
  const QByteArrayView bytes(chunk_.data(), count);
  if (pipe == output_) {
    outputLines_->feed(
        bytes, [this](QByteArrayView line) { dispatch(line); },
        [this](qsizetype length, const QByteArray& start) { dropped(length, start); });
  } else {
    errorLines_->feed(
        bytes, [this](QByteArrayView line) { strayError(line); },
        [this](qsizetype, const QByteArray& start) { strayError(start); });
  }
  return PipeRead::more;
}

void NodeReplOutputReader::run() {
  bool outputOpen = true;
  bool errorsOpen = true;
  bool stopped = false;
  for (;;) {
    bool finishing = false;
    {
      std::lock_guard lock(mutex_);
      stopped = stopping_;
      finishing = finishing_;
    }
    if (stopped) break;
    if (finishing) {
      // The child has ended: what the pipes hold is all it wrote. A process it started may keep them open, so
      // nothing more is waited for.
      for (const int pipe : {output_, errors_}) {
        bool& open = pipe == output_ ? outputOpen : errorsOpen;
        for (PipeRead read = PipeRead::more; open && read == PipeRead::more;) {
          read = readFrom(pipe);
          open = read != PipeRead::ended;
        }
      }
      break;
    }
    if (!outputOpen && !errorsOpen) break;
    pollfd watched[3] = {{outputOpen ? output_ : -1, POLLIN, 0},
                         {errorsOpen ? errors_ : -1, POLLIN, 0},
                         {wakeEvent_, POLLIN, 0}};
    if (::poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[2].revents != 0) {
      uint64_t count = 0;
      (void)::read(wakeEvent_, &count, sizeof count);
    }
    if (watched[0].revents != 0 && readFrom(output_) == PipeRead::ended) outputOpen = false;
    if (watched[1].revents != 0 && readFrom(errors_) == PipeRead::ended) errorsOpen = false;
  }
  if (!stopped) {
    const auto logLine = [this](QString text) { log(std::move(text)); };
    outputLines_->end([this](QByteArrayView line) { dispatch(line); },
                      [this](qsizetype length, const QByteArray& start) { dropped(length, start); });
    errorLines_->end([this](QByteArrayView line) { strayError(line); },
                     [this](qsizetype, const QByteArray& start) { strayError(start); });
    outputLines_->summarize(logLine);
    errorLines_->summarize(logLine);
  }
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended = finishing_ && !stopping_;
  }
  if (ended) sink_.ended();
}

}  // namespace dorvane
