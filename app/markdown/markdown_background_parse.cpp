#include "markdown/markdown_background_parse.h"

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace dorvane {
namespace {

// Parses have threads of their own, so that a long one never waits behind other work of the application's pool.
struct MarkdownParsePool : QThreadPool {
  MarkdownParsePool() { setMaxThreadCount(2); }
};

QThreadPool& markdownParsePool() {
  static MarkdownParsePool pool;
  return pool;
}

}  // namespace

struct MarkdownBackgroundParse::Watcher {
  QFutureWatcher<std::shared_ptr<Result>> future;
};

MarkdownBackgroundParse::MarkdownBackgroundParse(QObject* parent)
    : QObject(parent), watcher_(std::make_unique<Watcher>()) {
  connect(&watcher_->future, &QFutureWatcherBase::finished, this, [this] {
    // Only the parse started last: a future set before it may report its end after the new one was set.
    if (!running_ || watcher_->future.future().resultCount() == 0) return;
    running_ = false;
    result_ = watcher_->future.result();
    emit finished();
  });
}

MarkdownBackgroundParse::~MarkdownBackgroundParse() = default;

void MarkdownBackgroundParse::start(MarkdownIncrementalParser parser, const QString& text) {
  running_ = true;
  auto result = std::make_shared<Result>(Result{std::move(parser), text, 0});
  watcher_->future.setFuture(QtConcurrent::run(&markdownParsePool(), [result] {
    result->unchanged = result->parser.parse(result->text);
    // Read in one go, a long text's blocks list grew by doubling: up to as much room again is unused, for as long
    // as the view (and then the parse cache) keeps the parser.
    result->parser.releaseSpareRoom();
#ifdef __GLIBC__
    // The lists the blocks were read into on the way (grown by doubling, then copied) are free now but stay in
    // this thread's heap, as much again as the blocks themselves, for as long as the application runs: they go
    // back to the system here, off the GUI thread.
    malloc_trim(0);
#endif
    return result;
  }));
}

MarkdownBackgroundParse::Result MarkdownBackgroundParse::take() {
  Result result = std::move(*result_);
  result_.reset();
  return result;
}

}  // namespace dorvane
