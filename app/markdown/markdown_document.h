#pragma once

// A markdown text as the renderer shows it (QML type MarkdownDocument): set `text` as often as it grows; only what
// follows its last closed block is read again and the blocks model changes only the blocks that changed. The style
// comes from the view that holds it.
#include <functional>

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "markdown/markdown_background_parse.h"
#include "markdown/markdown_block_parser.h"
#include "markdown/markdown_blocks_model.h"
#include "markdown/markdown_incremental_parser.h"
#include "markdown/markdown_table_columns.h"

namespace dorvane {

class MarkdownDocument : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // Draw the search marks (U+E000 … U+E003) the search put into the text.
  Q_PROPERTY(bool searchMarks READ searchMarks WRITE setSearchMarks NOTIFY searchMarksChanged)
  Q_PROPERTY(bool mathEnabled READ mathEnabled WRITE setMathEnabled NOTIFY mathEnabledChanged)
  // A result card's text: its highlight and code tags, and code drawn as chips (MarkdownBlockOptions::cardTags).
  Q_PROPERTY(bool cardTags READ cardTags WRITE setCardTags NOTIFY cardTagsChanged)
  // The text size of inline code; 0: the size of the text around it.
  Q_PROPERTY(qreal inlineCodePixelSize READ inlineCodePixelSize WRITE setInlineCodePixelSize NOTIFY styleChanged)
  Q_PROPERTY(qreal pixelSize READ pixelSize WRITE setPixelSize NOTIFY styleChanged)
  Q_PROPERTY(QList<qreal> headingPixelSizes READ headingPixelSizes WRITE setHeadingPixelSizes NOTIFY styleChanged)
  Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY styleChanged)
  Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY styleChanged)
  Q_PROPERTY(QString monospaceFamily READ monospaceFamily WRITE setMonospaceFamily NOTIFY styleChanged)
  // The text items' face, and whether text in quotes is italic: where a long paragraph's lines fall.
  Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY styleChanged)
  Q_PROPERTY(bool quoteItalic READ quoteItalic WRITE setQuoteItalic NOTIFY styleChanged)
  Q_PROPERTY(MarkdownBlocksModel* blocks READ blocks CONSTANT)
  // The active search mark: its block (-1: none), table cell (-1 outside tables) and offset in that text.
  Q_PROPERTY(int activeMarkBlock READ activeMarkBlock NOTIFY activeMarkChanged)
  Q_PROPERTY(int activeMarkRow READ activeMarkRow NOTIFY activeMarkChanged)
  Q_PROPERTY(int activeMarkColumn READ activeMarkColumn NOTIFY activeMarkChanged)
  Q_PROPERTY(int activeMarkOffset READ activeMarkOffset NOTIFY activeMarkChanged)
  // A long text is being read on a worker thread for a view just made, and its blocks given to the view: it has
  // not all of them yet.
  Q_PROPERTY(bool parsing READ parsing NOTIFY parsingChanged)
  // The text is still growing (a reply streaming). When it stops, the blocks give back the room they were given to
  // grow into.
  Q_PROPERTY(bool growing READ growing WRITE setGrowing NOTIFY growingChanged)

 public:
  explicit MarkdownDocument(QObject* parent = nullptr);
  ~MarkdownDocument() override;

  QString text() const { return text_; }
  void setText(const QString& text);
  bool searchMarks() const { return options_.searchMarks; }
  void setSearchMarks(bool on);
  bool mathEnabled() const { return mathEnabled_; }
  void setMathEnabled(bool on);
  bool cardTags() const { return options_.cardTags; }
  void setCardTags(bool on);
  qreal inlineCodePixelSize() const { return options_.inlineCodePixelSize; }
  void setInlineCodePixelSize(qreal size);
  qreal pixelSize() const { return blocks_.textStyle().pixelSize; }
  void setPixelSize(qreal size);
  QList<qreal> headingPixelSizes() const { return blocks_.textStyle().headingPixelSizes; }
  void setHeadingPixelSizes(const QList<qreal>& sizes);
  QColor textColor() const { return blocks_.textStyle().color; }
  void setTextColor(const QColor& color);
  QColor linkColor() const { return QColor(options_.linkColor); }
  void setLinkColor(const QColor& color);
  QString monospaceFamily() const { return options_.monospaceFamily; }
  void setMonospaceFamily(const QString& family);
  QString fontFamily() const { return blocks_.textStyle().fontFamily; }
  void setFontFamily(const QString& family);
  bool quoteItalic() const { return blocks_.textStyle().quoteItalic; }
  void setQuoteItalic(bool italic);
  MarkdownBlocksModel* blocks() { return &blocks_; }
  // The column widths its tables share among their pieces.
  MarkdownTableColumns& tableColumns() { return tableColumns_; }

  int activeMarkBlock() const { return activeMark_.block; }
  int activeMarkRow() const { return activeMark_.row; }
  int activeMarkColumn() const { return activeMark_.column; }
  int activeMarkOffset() const { return activeMark_.offset; }
  bool parsing() const { return background_.running() || applying_ || slicing_; }
  const MarkdownIncrementalParser& parser() const { return parser_; }
  bool growing() const { return growing_; }
  void setGrowing(bool growing);

  // Puts a text (a code block's code) on the clipboard.
  Q_INVOKABLE void copyText(const QString& text) const;
  // The code of the code block that block `index` is a piece of, whole.
  Q_INVOKABLE QString codeOfBlock(int index) const;
  // The user asked for a web picture of the text (its placeholder link was tapped): it is fetched, once, and shown
  // in place of its placeholder when it has arrived (MarkdownWebPictures). False for a link that is no picture's
  // placeholder.
  Q_INVOKABLE bool loadImageOf(const QString& placeholderLink);

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void textChanged();
  void searchMarksChanged();
  void mathEnabledChanged();
  void cardTagsChanged();
  void styleChanged();
  void activeMarkChanged();
  // What the text items show changed while the text stayed the same (a web picture arrived in place of its
  // placeholder): where each item's text starts may have moved.
  void shownTextChanged();
  void parsingChanged();
  void growingChanged();

 private:
  void reparse();
  void onBackgroundParsed();
  // Gives the blocks model the blocks read on the worker thread a few at a time, a slice a turn of the event loop.
  void applyNextSlice();
  // Parses the text on this thread: the parser takes the blocks the model shows and gives them back read anew.
  void parseHere();
  void updateActiveMark();
  void onPictureArrived();
  void changeStyle(const std::function<void(MarkdownBlocksModel::TextStyle&)>& change);
  // Once the text is read, when it has stopped growing: what it was read into is held without room to spare.
  void releaseSpareRoom();

  QString text_;
  MarkdownBlockOptions options_;
  // Held by background_ while it reads a long text. Its blocks are the model's between parses.
  MarkdownIncrementalParser parser_;
  MarkdownBackgroundParse background_;
  bool applying_ = false;   // the blocks read on the worker thread are being given to the model
  bool slicing_ = false;    // a text that grew by much is being read a slice a turn
  qsizetype sliceEnd_ = 0;  // where the last slice ended
  // How much of such a text a turn reads at most (then to the next paragraph's end): a few milliseconds.
  static constexpr qsizetype kSliceLength = 64 * 1024;
  size_t applied_ = 0;      // how many of them so far
  MarkdownBlockList read_;  // those blocks; the first applied_ moved to the model
  bool mathEnabled_ = true;
  bool growing_ = false;
  bool spareRoomPending_ = false;  // the text stopped growing while it was being read
  MarkdownBlocksModel blocks_;
  MarkdownTableColumns tableColumns_;
  ActiveMarkPosition activeMark_;
};

}  // namespace dorvane
