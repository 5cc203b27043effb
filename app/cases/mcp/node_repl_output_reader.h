#pragma once

// What the node_repl child writes, read on a thread of its own, so that however much it writes the GUI thread does
// no work for it a line. Standard output is split into lines (each at most `maxLineBytes`; a longer one is
// dropped as it comes); a line answering an awaited request is handed on; every other line, and each line of
// standard error, is counted, and only a few of them, with a count and a sample of the rest, reach the log.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace dorvane {

class NodeReplOutputReader {
 public:
  // Called on the reader's thread (`ended` also on the thread calling `finish`); none of them may block.
  struct Sink {
    // The child's reply object to an awaited request.
    std::function<void(qint64 id, nlohmann::ordered_json reply)> reply;
    // The reply to an awaited request was longer than the bound, and dropped.
    std::function<void(qint64 id)> tooLong;
    // A line for the log; a bounded number of them however much the child writes.
    std::function<void(QString line)> log;
    // Everything the child wrote before it ended is read and handed on (after `finish`).
    std::function<void()> ended;
  };

  // Reads the read ends of the child's standard output and error (owned from now on) until both end or `stop`.
  NodeReplOutputReader(int output, int errors, qsizetype maxLineBytes, Sink sink);
  ~NodeReplOutputReader();
  NodeReplOutputReader(const NodeReplOutputReader&) = delete;
  NodeReplOutputReader& operator=(const NodeReplOutputReader&) = delete;

  // The child's reply to `id` is awaited, or is not any more.
  void await(qint64 id);
  void forget(qint64 id);
  // The child has ended: what it wrote is read without waiting for more, then `ended` is called.
  void finish();
  // Stops reading at once (without `ended`) and waits for the thread.
  void stop();

 private:
  class Lines;

  enum class PipeRead { more, empty, ended };

  void run();
  // Reads a chunk of `pipe` and hands on the lines it ends.
  PipeRead readFrom(int pipe);
  void dispatch(QByteArrayView line);
  void dropped(qsizetype length, const QByteArray& start);
  void strayError(QByteArrayView line);
  void log(QString line) { sink_.log(std::move(line)); }
  bool takeAwaited(qint64 id);
  void wake();

  int output_;
  int errors_;
  int wakeEvent_ = -1;
  Sink sink_;
  std::vector<char> chunk_;
  std::unique_ptr<Lines> outputLines_;
  std::unique_ptr<Lines> errorLines_;
  std::mutex mutex_;
  std::set<qint64> awaited_;
  bool finishing_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace dorvane
