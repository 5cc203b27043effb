#include "markdown/markdown_incremental_parser.h"

#include <algorithm>
#include <utility>

#include <QRegularExpression>

namespace dorvane {
namespace {

bool incrementalIsSpace(QChar c) { return c == u' ' || c == u'\t'; }

bool incrementalLineIsBlank(QStringView line) {
  for (QChar c : line) {
    if (!incrementalIsSpace(c)) return false;
  }
  return true;
}

// How many characters a list item marker ("-", "*", "+", "1.", "1)") at the start of `line` takes, with the space
// after it; 0 when the line starts with none.
qsizetype incrementalListMarkerLength(QStringView line) {
  if (line.isEmpty()) return 0;
  qsizetype i = 0;
  if (line[0] == u'-' || line[0] == u'*' || line[0] == u'+') {
    i = 1;
  } else {
    while (i < line.size() && i < 10 && line[i].isDigit()) ++i;
    if (i == 0 || i >= line.size() || (line[i] != u'.' && line[i] != u')')) return 0;
    ++i;
  }
  if (i == line.size()) return i;
  return incrementalIsSpace(line[i]) ? i + 1 : 0;
}

// A line that may hold a link reference definition ("[label]: …"), inside containers or not.
bool incrementalLineMayDefine(QStringView line) {
  qsizetype i = 0;
  while (i < line.size()) {
    if (incrementalIsSpace(line[i]) || line[i] == u'>') {
      ++i;
    } else if (const qsizetype marker = incrementalListMarkerLength(line.mid(i)); marker > 0) {
      i += marker;
    } else {
      break;
    }
  }
  return i < line.size() && line[i] == u'[' && line.mid(i).contains(u"]:");
}

// A line that starts a block outside every container: not indented, not a list item (which could continue the
// list before it and change how that list reads).
bool incrementalStartsTopLevelBlock(QStringView line) {
  return !line.isEmpty() && !incrementalIsSpace(line[0]) && incrementalListMarkerLength(line) == 0;
}

struct IncrementalFence {
  QChar mark;
  qsizetype length;
  bool onlyFence;  // nothing but white space after the run
};

// A fence line outside every container: up to three spaces, then three or more backticks or tildes.
std::optional<IncrementalFence> incrementalTopLevelFence(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && i < 4 && line[i] == u' ') ++i;
  if (i > 3 || i >= line.size() || (line[i] != u'`' && line[i] != u'~')) return std::nullopt;
  const QChar mark = line[i];
  qsizetype j = i;
  while (j < line.size() && line[j] == mark) ++j;
  if (j - i < 3) return std::nullopt;
  const QStringView rest = line.mid(j);
  if (mark == u'`' && rest.contains(u'`')) return std::nullopt;
  return IncrementalFence{mark, j - i, incrementalLineIsBlank(rest)};
}

// A table's delimiter line outside every container ("| --- | :-: |"): it makes the line before it a table's header.
bool incrementalIsTableDelimiter(QStringView line) {
  static const QRegularExpression delimiter(QStringLiteral(R"(^ {0,3}\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$)"));
  return line.contains(u'|') && delimiter.match(line.toString()).hasMatch();
}

// The columns of a table's delimiter line: its cells between the pipes, an outer pipe on either side not counted.
int incrementalDelimiterColumns(QStringView line) {
  QStringView cells = line.trimmed();
  if (cells.startsWith(u'|')) cells = cells.mid(1);
  if (cells.endsWith(u'|')) cells.chop(1);
  return static_cast<int>(cells.count(u'|')) + 1;
}

}  // namespace

void MarkdownIncrementalParser::setOptions(const MarkdownBlockOptions& options) {
  if (options == options_) return;
  options_ = options;
  reset();
  text_.clear();
  length_ = 0;
}

void MarkdownIncrementalParser::reset() {
  blocks_.clear();
  settledBlocks_ = 0;
  settledEnd_ = 0;
  resume_.clear();
  resumeFirstBlock_ = 0;
  scannedTo_ = 0;
  previousLineBlank_ = false;
  openFence_.reset();
  openTable_.reset();
  previousLineStart_ = 0;
  candidates_.clear();
  hasDefinitions_ = false;
}

bool MarkdownIncrementalParser::continues(const QString& text) const {
  return text.size() >= scannedTo_ && QStringView(text).left(scannedTo_) == QStringView(text_).left(scannedTo_);
}

qsizetype MarkdownIncrementalParser::lengthToRead(const QString& text) const {
  if (!continues(text) || hasDefinitions_) return text.size();
  // A definition among the new lines makes the parse read the whole text.
  for (qsizetype pos = scannedTo_; pos < text.size();) {
    qsizetype end = text.indexOf(u'\n', pos);
    if (end < 0) end = text.size();
    if (incrementalLineMayDefine(QStringView(text).mid(pos, end - pos))) return text.size();
    pos = end + 1;
  }
  return text.size() - settledEnd_;
}

MarkdownIncrementalParser::Kept MarkdownIncrementalParser::keptBy(const QString& text) const {
  if (!continues(text) || lengthToRead(text) == text.size()) return {};
  return {resume_.isEmpty() ? settledBlocks_ : resumeFirstBlock_, settledBlocks_};
}

size_t MarkdownIncrementalParser::parse(const QString& text, qsizetype length) {
  size_t kept = settledBlocks_;
  length = length < 0 ? text.size() : std::min(length, text.size());
  if (length < scannedTo_ || !continues(text)) {
    reset();
    kept = 0;
  }
  text_ = text;
  length_ = length;
  scanCompleteLines();

  if (hasDefinitions_ || incrementalLineMayDefine(this->text().mid(scannedTo_))) {
    blocks_ = parseFrom(0, -1, {});
    settledBlocks_ = 0;
    settledEnd_ = 0;
    resume_.clear();
    candidates_.clear();
    return 0;
  }

  blocks_.resize(settledBlocks_);
  MarkdownBlockList tail = parseFrom(settledEnd_, -1, resume_);
  // The settled pieces of a code block say whether it is closed as its last piece does.
  if (!resume_.isEmpty() && !tail.empty() && tail.front().continuation &&
      blocks_[resumeFirstBlock_].closed != tail.front().closed) {
    for (size_t i = resumeFirstBlock_; i < settledBlocks_; ++i) blocks_[i].closed = tail.front().closed;
    kept = std::min(kept, resumeFirstBlock_);
  }
  // The latest settling points first: the text before an earlier one is settled by a later one too. A point that
  // does not hold (inside a fence the scan did not see) is dropped.
  for (int tries = 0; tries < 2 && !candidates_.empty(); ++tries) {
    const Candidate point = candidates_.back();
    candidates_.pop_back();
    if (trySettle(point, tail)) break;
  }
  // The points of a text read whole (a reply opened from the history) number one a block: their room goes too.
  candidates_ = std::vector<Candidate>();
  appendBlocks(std::move(tail));
  return kept;
}

void MarkdownIncrementalParser::scanCompleteLines() {
  qsizetype pos = scannedTo_;
  for (;;) {
    const qsizetype end = text().indexOf(u'\n', pos);
    if (end < 0) break;
    QStringView line = QStringView(text_).mid(pos, end - pos);
    if (line.endsWith(u'\r')) line.chop(1);
    if (!hasDefinitions_ && incrementalLineMayDefine(line)) hasDefinitions_ = true;
    const std::optional<IncrementalFence> fence = incrementalTopLevelFence(line);
    if (openFence_) {
      if (fence && fence->mark == openFence_->mark && fence->length >= openFence_->length && fence->onlyFence) {
        openFence_.reset();
      } else {
        // Where a piece of the code block ends, the code after it can be read on its own after the fence's line.
        if (openFence_->codeLines > 0 && openFence_->codeLines % kMaxCodePieceLines == 0 && pos > settledEnd_) {
          candidates_.push_back({pos, openFence_->firstLine});
        }
        ++openFence_->codeLines;
      }
      previousLineBlank_ = false;
    } else {
      if (previousLineBlank_ && pos > settledEnd_ && incrementalStartsTopLevelBlock(line)) candidates_.push_back({pos, {}});
      if (fence) openFence_ = OpenFence{fence->mark, fence->length, text_.mid(pos, end + 1 - pos)};
      const bool blank = incrementalLineIsBlank(line);
      if (openTable_ && (blank || fence)) openTable_.reset();
      if (openTable_) {
        // Where a piece of the table ends, its rows after it can be read on their own after the table's head.
        if (openTable_->bodyRows > 0 && openTable_->bodyRows % openTable_->pieceRows == 0 && pos > settledEnd_) {
          candidates_.push_back({pos, openTable_->head});
        }
        ++openTable_->bodyRows;
      } else if (!fence && !previousLineBlank_ && pos > 0 && incrementalIsTableDelimiter(line)) {
        const QStringView header = QStringView(text_).mid(previousLineStart_, pos - previousLineStart_);
        if (incrementalStartsTopLevelBlock(header) && header.contains(u'|')) {
          openTable_ = OpenTable{text_.mid(previousLineStart_, end + 1 - previousLineStart_), 0,
                                 markdownTablePieceRows(incrementalDelimiterColumns(line))};
        }
      }
      previousLineBlank_ = blank;
    }
    previousLineStart_ = pos;
    pos = end + 1;
  }
  scannedTo_ = pos;
}

MarkdownBlockList MarkdownIncrementalParser::parseFrom(qsizetype from, qsizetype to, const QString& resume) const {
  MarkdownBlockList blocks = parseMarkdownBlocks(resume + text_.mid(from, (to < 0 ? length_ : to) - from), options_);
  if (!resume.isEmpty() && !blocks.empty()) {
    MarkdownBlock& front = blocks.front();
    // The head a table's rows were read after is drawn by the table's first piece.
    if (front.kind == MarkdownBlock::Kind::Table) {
      MarkdownBlockBody body = *front.body;
      body.rows.remove(0, std::min<qsizetype>(body.headerRows, body.rows.size()));
      body.headerRows = 0;
      front.body = std::move(body);
    }
    front.continuation = true;
    front.spacingBefore = 0;
  }
  return blocks;
}

bool MarkdownIncrementalParser::trySettle(const Candidate& point, MarkdownBlockList& tail) {
  const qsizetype at = point.at;
  MarkdownBlockList before = parseFrom(settledEnd_, at, resume_);
  MarkdownBlockList after = parseFrom(at, -1, point.resume);
  if (!point.resume.isEmpty() && !before.empty()) before.back().continued = true;
  if (!before.empty() && !after.empty()) after.front().spacingBefore = markdownSpacingBefore(before.back(), after.front());
  if (before.size() + after.size() != tail.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    if (!(before[i] == tail[i])) return false;
  }
  for (size_t i = 0; i < after.size(); ++i) {
    if (!(after[i] == tail[before.size() + i])) return false;
  }
  appendBlocks(std::move(before));
  settledBlocks_ = blocks_.size();
  settledEnd_ = at;
  if (!point.resume.isEmpty()) {
    resumeFirstBlock_ = settledBlocks_ - 1;
    while (resumeFirstBlock_ > 0 && blocks_[resumeFirstBlock_].continuation) --resumeFirstBlock_;
  }
  resume_ = point.resume;
  tail = std::move(after);
  return true;
}

void MarkdownIncrementalParser::appendBlocks(MarkdownBlockList blocks) {
  if (blocks.empty()) return;
  blocks.front().spacingBefore = blocks_.empty() ? 0 : markdownSpacingBefore(blocks_.back(), blocks.front());
  blocks_.insert(blocks_.end(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
}

}  // namespace dorvane
