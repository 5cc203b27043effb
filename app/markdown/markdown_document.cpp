#include "markdown/markdown_document.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/qqml.h>

#include "common/freed_memory.h"
#include "markdown/math_image_provider.h"
#include "markdown/markdown_parse_cache.h"
#include "markdown/markdown_web_picture_provider.h"
#include "markdown/markdown_web_pictures.h"
#include "markdown/math_typesetter.h"

namespace dorvane {

MarkdownDocument::MarkdownDocument(QObject* parent) : QObject(parent) {
  blocks_.setTypesetter(&MathTypesetter::shared());
  connect(&MarkdownWebPictures::shared(), &MarkdownWebPictures::arrived, this, &MarkdownDocument::onPictureArrived);
  connect(&background_, &MarkdownBackgroundParse::finished, this, &MarkdownDocument::onBackgroundParsed);
  // Where the pieces of a long paragraph meet moves the mark from one to the next.
  connect(&blocks_, &MarkdownBlocksModel::blocksChanged, this, &MarkdownDocument::updateActiveMark);
}

MarkdownDocument::~MarkdownDocument() {
  // A view made again for this text (its row scrolled back into the timeline) starts from what was read: the
  // parser takes its blocks back from the model, and those still being given to it.
  MarkdownBlockList blocks = blocks_.releaseBlocks();
  if (applying_) {
    std::move(blocks.begin(), blocks.end(), read_.begin());
    blocks = std::move(read_);
  }
  parser_.giveBlocks(std::move(blocks));
  if (parser_.text().size() > MarkdownBackgroundParse::kMinLength) MarkdownParseCache::shared().keep(std::move(parser_));
}

void MarkdownDocument::componentComplete() {
  // Inline formulas are pictures that the rich text asks the engine for.
  QQmlEngine* engine = qmlEngine(this);
  if (engine != nullptr && engine->imageProvider(QLatin1String(MathImageProvider::kName)) == nullptr) {
    engine->addImageProvider(QLatin1String(MathImageProvider::kName), new MathImageProvider);
  }
  // So are the web pictures the user asked for.
  if (engine != nullptr && engine->imageProvider(QLatin1String(MarkdownWebPictureProvider::kName)) == nullptr) {
    engine->addImageProvider(QLatin1String(MarkdownWebPictureProvider::kName), new MarkdownWebPictureProvider);
  }
}

void MarkdownDocument::copyText(const QString& text) const { QGuiApplication::clipboard()->setText(text); }

QString MarkdownDocument::codeOfBlock(int index) const {
  const MarkdownBlockList& blocks = blocks_.blocks();
  if (index < 0 || static_cast<size_t>(index) >= blocks.size()) return {};
  auto first = static_cast<size_t>(index);
  while (first > 0 && blocks[first].continuation) --first;
  QString code = blocks[first].code();
  for (size_t i = first; i + 1 < blocks.size() && blocks[i].continued; ++i) code += blocks[i + 1].code();
  return code;
}

void MarkdownDocument::setText(const QString& text) {
  if (text == text_) {
    // The same text in another buffer (a conversation's entries read again from its history): this one is held
    // from now on, so that the other, megabytes perhaps, can go.
    if (text.constData() != text_.constData()) {
      text_ = text;
      if (!parsing()) parser_.shareText(text_);
    }
    return;
  }
  text_ = text;
  reparse();
  emit textChanged();
}

void MarkdownDocument::setGrowing(bool growing) {
  if (growing == growing_) return;
  growing_ = growing;
  if (!growing_) releaseSpareRoom();
  emit growingChanged();
}

void MarkdownDocument::releaseSpareRoom() {
  spareRoomPending_ = parsing();
  if (spareRoomPending_) return;
  blocks_.releaseSpareRoom();
  parser_.releaseSpareRoom();
  releaseFreedMemory();
}

void MarkdownDocument::setSearchMarks(bool on) {
  if (on == options_.searchMarks) return;
  options_.searchMarks = on;
  reparse();
  emit searchMarksChanged();
}

void MarkdownDocument::setCardTags(bool on) {
  if (on == options_.cardTags) return;
  options_.cardTags = on;
  reparse();
  emit cardTagsChanged();
}

void MarkdownDocument::setInlineCodePixelSize(qreal size) {
  if (qFuzzyCompare(1 + size, 1 + options_.inlineCodePixelSize)) return;
  options_.inlineCodePixelSize = size;
  reparse();
  emit styleChanged();
}

void MarkdownDocument::setMathEnabled(bool on) {
  if (on == mathEnabled_) return;
  mathEnabled_ = on;
  blocks_.setTypesetter(on ? &MathTypesetter::shared() : nullptr);
  emit mathEnabledChanged();
}

void MarkdownDocument::changeStyle(const std::function<void(MarkdownBlocksModel::TextStyle&)>& change) {
  MarkdownBlocksModel::TextStyle style = blocks_.textStyle();
  change(style);
  blocks_.setTextStyle(std::move(style));
  emit styleChanged();
}

void MarkdownDocument::setPixelSize(qreal size) {
  if (qFuzzyCompare(size, pixelSize())) return;
  changeStyle([size](auto& style) { style.pixelSize = size; });
}

void MarkdownDocument::setHeadingPixelSizes(const QList<qreal>& sizes) {
  if (sizes == headingPixelSizes()) return;
  changeStyle([&sizes](auto& style) { style.headingPixelSizes = sizes; });
}

void MarkdownDocument::setTextColor(const QColor& color) {
  if (color == textColor()) return;
  changeStyle([&color](auto& style) { style.color = color; });
}

void MarkdownDocument::setLinkColor(const QColor& color) {
  if (color == linkColor()) return;
  options_.linkColor = color.name(QColor::HexRgb);
  reparse();
  emit styleChanged();
}

void MarkdownDocument::setMonospaceFamily(const QString& family) {
  if (family == options_.monospaceFamily) return;
  options_.monospaceFamily = family;
  changeStyle([&family](auto& style) { style.monospaceFamily = family; });
  reparse();
}

void MarkdownDocument::setFontFamily(const QString& family) {
  if (family == fontFamily()) return;
  changeStyle([&family](auto& style) { style.fontFamily = family; });
}

void MarkdownDocument::setQuoteItalic(bool italic) {
  if (italic == quoteItalic()) return;
  changeStyle([italic](auto& style) { style.quoteItalic = italic; });
}

bool MarkdownDocument::loadImageOf(const QString& placeholderLink) {
  const QString address = markdownImagePlaceholderAddress(placeholderLink);
  if (address.isEmpty()) return false;
  MarkdownWebPictures::shared().request(address);
  return true;
}

void MarkdownDocument::onPictureArrived() {
  // Only a text with a picture in it can show the one that arrived.
  if (!text_.contains(QStringLiteral("!["))) return;
  const MarkdownBlockList before = blocks_.blocks();
  reparse();
  if (blocks_.blocks() != before) emit shownTextChanged();
}

void MarkdownDocument::reparse() {
  // A parse under way reads the newest text and options again when it ends; a text read in slices goes on.
  if (background_.running() || applying_) return;
  // The pictures that have arrived so far, wherever they were asked for: a text built again shows them too.
  options_.loadedImages = MarkdownWebPictures::shared().shown();
  parser_.setOptions(options_);
  // A view being made for a long text (a conversation opened from the history, a row of the timeline built again)
  // takes up what was read of the same text before; what is left, when long, is read on a worker thread, and the
  // blocks come when it has been read. A text that changes under blocks already shown is read here, as it streams.
  if (blocks_.blockCount() == 0 && parser_.lengthToRead(text_) > MarkdownBackgroundParse::kMinLength) {
    if (std::optional<MarkdownIncrementalParser> kept = MarkdownParseCache::shared().find(text_, options_)) {
      parser_ = std::move(*kept);
    }
    if (parser_.lengthToRead(text_) > MarkdownBackgroundParse::kMinLength) {
      background_.start(std::move(parser_), text_);
      parser_ = {};
      emit parsingChanged();
      return;
    }
  }
  parseHere();
}

void MarkdownDocument::parseHere() {
  // A text that grew by much at once under blocks already shown (a stream the window fell behind, what came while a
  // long text was read on a worker thread) is read a slice a turn: each slice the text up to a paragraph's end,
  // which the parser reads as the text so far (in the text's own buffer: a copy of megabytes a slice would cost more
  // than the slice) and the next slice goes on from.
  qsizetype readTo = text_.size();
  const bool wasSlicing = std::exchange(slicing_, false);
  qsizetype from = text_.size() - parser_.lengthToRead(text_);
  // The parser holds the last paragraph it read open, and reads it again: the next slice goes on from where the one
  // before ended, so that a paragraph longer than a slice is read once.
  if (wasSlicing && from > 0) from = std::max(from, sliceEnd_);
  // Only a text that goes on: one read anew (another text, search marks put in) is read whole, not shown in part.
  if (from > 0 && text_.size() - from > kSliceLength) {
    const qsizetype end = text_.indexOf(QStringLiteral("\n\n"), from + kSliceLength);
    if (end > 0 && end + 2 < text_.size()) {
      readTo = end + 2;
      sliceEnd_ = readTo;
      slicing_ = true;
      QMetaObject::invokeMethod(this, &MarkdownDocument::reparse, Qt::QueuedConnection);
    }
  }
  const MarkdownIncrementalParser::Kept kept = parser_.keptBy(text_);
  MarkdownBlockList shown = blocks_.lendBlocks(kept.unchanged, kept.kept);
  // A parser taken from the cache holds its blocks itself (the model has none yet).
  if (parser_.blocks().empty()) parser_.giveBlocks(std::move(shown));
  const size_t unchanged = parser_.parse(text_, readTo);
  blocks_.giveBackBlocks(parser_.takeBlocks(), unchanged);
  updateActiveMark();
  if (slicing_ != wasSlicing) emit parsingChanged();
  if (spareRoomPending_ && !parsing()) releaseSpareRoom();
}

void MarkdownDocument::onBackgroundParsed() {
  MarkdownBackgroundParse::Result result = background_.take();
  parser_ = std::move(result.parser);
  read_ = parser_.takeBlocks();
  // The view has no blocks yet: they are all new, given a slice at a time so that frames are drawn between.
  applying_ = true;
  applied_ = 0;
  applyNextSlice();
}

void MarkdownDocument::applyNextSlice() {
  // The share of GUI time one slice takes at most (a block is far less).
  constexpr qint64 kSliceNs = 8'000'000;
  QElapsedTimer slice;
  slice.start();
  size_t count = applied_;
  while (count < read_.size() && slice.nsecsElapsed() < kSliceNs) {
    count = std::min(read_.size(), count + 64);
    blocks_.takeBlocks(read_, applied_, count);
    applied_ = count;
  }
  if (applied_ < read_.size()) {
    QMetaObject::invokeMethod(this, &MarkdownDocument::applyNextSlice, Qt::QueuedConnection);
    return;
  }
  applying_ = false;
  blocks_.takeBlocks(read_, applied_);
  // Its room goes too (assigning {} to a vector empties it and keeps the room: the size of every block again).
  read_ = MarkdownBlockList();
  // The lists the blocks were moved out of, once the view holds them, are as large as the blocks themselves.
  releaseFreedMemory();
  updateActiveMark();
  emit parsingChanged();
  // What the views show changed with the text the same: where their texts start, too.
  emit shownTextChanged();
  // What changed while it was read (the text, the options, the pictures) is read now; an unchanged text reads
  // only its unsettled end again.
  reparse();
  if (spareRoomPending_ && !parsing()) releaseSpareRoom();
}

void MarkdownDocument::updateActiveMark() {
  // Without search marks there is no active mark to look for among the blocks.
  if (!options_.searchMarks && activeMark_.block < 0) return;
  const ActiveMarkPosition mark = blocks_.shownMark(findActiveMark(blocks_.blocks()));
  if (mark != activeMark_) {
    activeMark_ = mark;
    emit activeMarkChanged();
  }
}

}  // namespace dorvane
