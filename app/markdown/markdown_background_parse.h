#pragma once

// A markdown parse too long for the GUI thread (a reply of megabytes opened from the history, a search marking a
// long reply): the parser, moved in, reads the text on a worker thread and comes back with what it read on the
// thread that started it (`finished`). Deleting it while the parse runs drops the result.
#include <cstddef>
#include <memory>

#include <QObject>
#include <QString>

#include "markdown/markdown_incremental_parser.h"

namespace dorvane {

class MarkdownBackgroundParse : public QObject {
  Q_OBJECT

 public:
  struct Result {
    MarkdownIncrementalParser parser;
    QString text;          // the text it read
    size_t unchanged = 0;  // blocks at the front the same as before the parse (MarkdownIncrementalParser::parse)
  };

  // A text with more than this still to read, for a view that has no blocks yet, is parsed on a worker thread.
  static constexpr qsizetype kMinLength = 64 * 1024;

  explicit MarkdownBackgroundParse(QObject* parent = nullptr);
  ~MarkdownBackgroundParse() override;

  bool running() const { return running_; }
  void start(MarkdownIncrementalParser parser, const QString& text);
  // The parse's result, once `finished` was emitted.
  Result take();

 signals:
  void finished();

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
  std::shared_ptr<Result> result_;
  bool running_ = false;
};

}  // namespace dorvane
