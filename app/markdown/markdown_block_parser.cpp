#include "markdown/markdown_block_parser.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QRegularExpression>
#include <QUrl>

#include "markdown/markdown_card_tags.h"
#include "markdown/markdown_reader.h"

namespace dorvane {
namespace {

// A highlight of a result card's text: dark orange on light yellow.
const QString kHighlightOpen = QStringLiteral("<span style=\"background-color:#FFF1C2;color:#B54708;\">");
// Highlights inside highlights (through their emphasis tags) are read this deep at most; deeper ones stay text.
constexpr int kMaxHighlightDepth = 8;

constexpr QChar kActiveOpen(0xE000);
constexpr QChar kActiveClose(0xE001);
constexpr QChar kOtherOpen(0xE002);
constexpr QChar kOtherClose(0xE003);

bool isMarkChar(QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xE003; }

QString withoutMarks(QString text) {
  text.removeIf([](QChar c) { return isMarkChar(c); });
  return text;
}

QString attributeEscaped(const QString& value) { return value.toHtmlEscaped(); }

// Bare www addresses and e-mail addresses found in the text open as web and mail addresses.
QString linkTarget(const QString& href) {
  static const QRegularExpression email(QStringLiteral(R"(^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z0-9-]+$)"));
  if (href.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) return QStringLiteral("http://") + href;
  if (email.match(href).hasMatch()) return QStringLiteral("mailto:") + href;
  return href;
}

// An inline run while it is read: its extras grow in place, and are held apart (or not at all) once it is made.
struct InlineDraft {
  QString plain;
  int activeMarkOffset = -1;
  InlineExtras extras;

  bool isBlank() const { return InlineContent::blank(plain, extras.math); }
  InlineContent made() && {
    InlineContent out{std::move(plain), activeMarkOffset};
    out.setExtras(std::move(extras));
    return out;
  }
};

// Inline runs of one paragraph, heading, list item or table cell, as rich text with formula holes.
class InlineBuilder {
 public:
  // `elements`: the tag elements whose placeholders the text holds (cutMarkdownTagElements). `highlightDepth` > 0:
  // the text of a highlight, where links are text and code only changes the font.
  explicit InlineBuilder(const MarkdownBlockOptions& options, const QList<MarkdownTagElement>* elements = nullptr,
                         int highlightDepth = 0)
      : options_(options), elements_(elements), highlightDepth_(highlightDepth) {}

  InlineContent take() {
    closeMarkRun();
    pendingBreaks_ = 0;
    chipOrdinal_ = 0;
    openTags_.clear();
    return std::exchange(content_, {}).made();
  }
  // The pieces cut off the front of a long text so far, in order (take() gives the last one).
  QList<InlineContent> takePieces() { return std::exchange(pieces_, {}); }
  // Longer texts are cut into pieces of this many characters as shown; 0: never cut.
  void setPieceLength(qsizetype length) { pieceLength_ = length; }
  bool isBlank() const { return content_.isBlank(); }

  void enterSpan(MD_SPANTYPE type, void* detail) {
    if (altDepth_ > 0) {
      if (type == MD_SPAN_IMG) ++altDepth_;
      return;
    }
    switch (type) {
      case MD_SPAN_EM: markup(QStringLiteral("<i>")); break;
      case MD_SPAN_STRONG: markup(QStringLiteral("<b>")); break;
      case MD_SPAN_DEL: markup(QStringLiteral("<span style=\"text-decoration:line-through;\">")); break;
      case MD_SPAN_U: markup(QStringLiteral("<u>")); break;
      case MD_SPAN_CODE:
        if (highlightDepth_ > 0) {
          markup(monospaceOpen());
        } else if (options_.cardTags) {
          // A code span of a card's text is a chip as well, one citing nothing.
          openChip({});
        } else {
          markup(QStringLiteral("<span style=\"font-family:'%1';white-space:pre-wrap;background-color:#F2F4F7;"
                                "color:#344054;\">")
                     .arg(options_.monospaceFamily));
          inCode_ = true;
        }
        break;
      case MD_SPAN_A: {
        if (highlightDepth_ > 0) break;  // a highlight's text is text
        const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
        markup(QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:underline;\">")
                   .arg(attributeEscaped(linkTarget(withoutMarks(markdownAttributeText(a->href)))), options_.linkColor));
        break;
      }
      case MD_SPAN_IMG:
        imageSource_ = markdownAttributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
        alt_.clear();
        altDepth_ = 1;
        break;
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY:
        inMath_ = true;
        mathText_.clear();
        break;
      default: break;
    }
  }

  void leaveSpan(MD_SPANTYPE type) {
    if (altDepth_ > 0) {
      if (type == MD_SPAN_IMG && --altDepth_ == 0) finishImage();
      return;
    }
    switch (type) {
      case MD_SPAN_EM: markup(QStringLiteral("</i>")); break;
      case MD_SPAN_STRONG: markup(QStringLiteral("</b>")); break;
      case MD_SPAN_DEL: markup(QStringLiteral("</span>")); break;
      case MD_SPAN_U: markup(QStringLiteral("</u>")); break;
      case MD_SPAN_CODE:
        if (highlightDepth_ > 0) {
          markup(QStringLiteral("</span>"));
        } else if (options_.cardTags) {
          closeChip();
        } else {
          markup(QStringLiteral("</span>"));
          inCode_ = false;
        }
        break;
      case MD_SPAN_A:
        if (highlightDepth_ == 0) markup(QStringLiteral("</a>"));
        break;
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY: addMath(finishMath()); break;
      default: break;
    }
  }

  // The TeX of the display formula just read (the builder's caller turns it into a block of its own).
  QString finishMath() {
    inMath_ = false;
    return withoutMarks(mathText_).trimmed();
  }
  bool inMath() const { return inMath_; }

  void addMath(const QString& tex) {
    closeMarkRun();
    writeBreaks();
    content_.extras.math << InlineMath{tex};
    const QString source = QStringLiteral("$") + tex + QStringLiteral("$");
    content_.extras.markup << InlineMarkup{static_cast<int>(content_.plain.size()), static_cast<int>(source.size()), {}, true};
    content_.plain += source;
  }

  void text(MD_TEXTTYPE type, const QString& text) {
    if (altDepth_ > 0) {
      alt_ += type == MD_TEXT_ENTITY ? decodeMarkdownEntity(text) : text;
      return;
    }
    if (inMath_) {
      mathText_ += type == MD_TEXT_SOFTBR || type == MD_TEXT_BR ? QStringLiteral(" ") : text;
      return;
    }
    switch (type) {
      case MD_TEXT_BR:
      case MD_TEXT_SOFTBR:
        // A line break in the source is a line break on screen, as people type in a chat.
        // Written before what follows, so that a block never starts or ends with an empty line.
        closeMarkRun();
        ++pendingBreaks_;
        break;
      case MD_TEXT_ENTITY: visibleText(decodeMarkdownEntity(text)); break;
      case MD_TEXT_NULLCHAR: visibleText(QString(QChar(0xFFFD))); break;
      case MD_TEXT_CODE: visibleText(withoutMarks(text)); break;
      default:
        if (elements_ != nullptr && !elements_->isEmpty()) {
          taggedText(text);
        } else {
          options_.searchMarks ? markedText(text) : visibleText(text);
        }
        break;
    }
  }

 private:
  QString monospaceOpen() const {
    QString style = QStringLiteral("font-family:'%1';white-space:pre-wrap;").arg(options_.monospaceFamily);
    if (options_.inlineCodePixelSize > 0) style += QStringLiteral("font-size:%1px;").arg(options_.inlineCodePixelSize);
    return QStringLiteral("<span style=\"%1\">").arg(style);
  }

  // A chip: a link carrying what it cites (markdownCodeElementLink), in the code font on the chip's box.
  void openChip(const QMap<QString, QString>& attributes) {
    chipLink_ = markdownCodeElementLink(chipOrdinal_++, attributes);
    markup(QStringLiteral("<a href=\"%1\" style=\"color:#344054;text-decoration:none;\">")
               .arg(attributeEscaped(chipLink_)));
    markup(monospaceOpen());
    inCode_ = true;
    chipStart_ = static_cast<int>(content_.plain.size());
  }
  void closeChip() {
    markup(QStringLiteral("</span>"));
    markup(QStringLiteral("</a>"));
    inCode_ = false;
    const int end = static_cast<int>(content_.plain.size());
    content_.extras.chips << InlineChip{std::min(chipStart_, end), end, chipLink_};  // a cut piece starts anew
  }

  // Ordinary text holding the placeholders of tag elements.
  void taggedText(const QString& text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
      const int index = markdownTagPlaceholderAt(text, i, elements_->size());
      if (index < 0) continue;
      visibleText(text.mid(start, i - start));
      tagElement((*elements_)[index]);
      start = ++i + 1;
    }
    visibleText(text.mid(start));
  }

  void tagElement(const MarkdownTagElement& element) {
    using Kind = MarkdownTagElement::Kind;
    if (highlightDepth_ > 0) {
      // Inside a highlight only the font changes: bold, italic, struck through, code; anything else is its text.
      switch (element.kind) {
        case Kind::Bold: return styledHighlightText(QStringLiteral("<b>"), QStringLiteral("</b>"), element.text);
        case Kind::Italic: return styledHighlightText(QStringLiteral("<i>"), QStringLiteral("</i>"), element.text);
        case Kind::Strike:
          return styledHighlightText(QStringLiteral("<span style=\"text-decoration:line-through;\">"),
                                     QStringLiteral("</span>"), element.text);
        case Kind::Code:
          markup(monospaceOpen());
          visibleText(element.text);
          markup(QStringLiteral("</span>"));
          return;
        case Kind::Mark: visibleText(element.text); return;
      }
      return;
    }
    if (element.kind == Kind::Mark) {
      styledHighlightText(kHighlightOpen, QStringLiteral("</span>"), element.text);
      return;
    }
    // A code element: a chip when its text is one line, else code as a code span draws it.
    const QString code = element.text;
    if (!code.isEmpty() && !code.contains(u'\n') && !code.contains(u'\r')) {
      openChip(element.attributes);
      visibleText(code);
      closeChip();
      return;
    }
    if (code.isEmpty()) return;
    markup(QStringLiteral("<span style=\"font-family:'%1';white-space:pre-wrap;background-color:#F2F4F7;"
                          "color:#344054;\">")
               .arg(options_.monospaceFamily));
    inCode_ = true;
    visibleText(QString(code).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' '));
    markup(QStringLiteral("</span>"));
    inCode_ = false;
  }

  // `text` read again as inline markdown of a highlight, between `open` and `close`.
  void styledHighlightText(const QString& open, const QString& close, const QString& text);

  void appendRich(const InlineContent& inner) {
    if (inner.plain.isEmpty()) return;
    writeBreaks();
    if (!inner.isPlainRun()) {
      const QStringList pieces = inner.html();
      QString rich = pieces.value(0);
      for (qsizetype i = 0; i < inner.math().size(); ++i) {
        rich += QStringLiteral("$") + inner.math()[i].tex.toHtmlEscaped() + QStringLiteral("$") + pieces.value(i + 1);
      }
      addHtml(rich, inner.plain.size());
    }
    content_.plain += inner.plain;
  }

  // Writes `html` at the end of the shown text, standing for its next `skip` characters (appended right after).
  // Markup written at one place is held as one piece.
  void addHtml(const QString& html, qsizetype skip = 0) {
    const int at = static_cast<int>(content_.plain.size());
    if (!content_.extras.markup.isEmpty()) {
      InlineMarkup& last = content_.extras.markup.last();
      if (!last.hole && last.at + last.skip == at) {
        last.html += html;
        last.skip += static_cast<int>(skip);
        return;
      }
    }
    content_.extras.markup << InlineMarkup{at, static_cast<int>(skip), html, false};
  }

  void markup(const QString& tag) {
    closeMarkRun();
    if (tag.startsWith(QStringLiteral("</"))) {
      if (!openTags_.isEmpty()) openTags_.removeLast();
    } else {
      writeBreaks();
      openTags_ << tag;
    }
    addHtml(tag);
  }

  // Ends the current piece with its open tags closed and opens them again in the next one.
  void cutPiece() {
    closeMarkRun();
    static const QRegularExpression nameEndPattern(QStringLiteral("[ >]"));
    for (qsizetype i = openTags_.size() - 1; i >= 0; --i) {
      const QString& tag = openTags_[i];
      const qsizetype nameEnd = tag.indexOf(nameEndPattern);
      addHtml(QStringLiteral("</") + tag.mid(1, nameEnd - 1) + u'>');
    }
    pieces_ << std::exchange(content_, {}).made();
    for (const QString& tag : openTags_) addHtml(tag);
  }

  void writeBreaks() {
    if (content_.plain.isEmpty() && content_.extras.math.isEmpty()) pendingBreaks_ = 0;
    for (; pendingBreaks_ > 0; --pendingBreaks_) {
      addHtml(QStringLiteral("<br/>"), 1);
      content_.plain += u'\n';
    }
  }

  void finishImage() {
    const QString alt = withoutMarks(alt_);
    const QString source = withoutMarks(imageSource_);
    const QString scheme = QUrl(source).scheme().toLower();
    const auto picture = options_.loadedImages.constFind(source);
    if ((scheme == u"http" || scheme == u"https") && picture != options_.loadedImages.constEnd()) {
      // Drawn from memory at a known size: the text item itself never fetches an address.
      closeMarkRun();
      writeBreaks();
      addHtml(QStringLiteral("<img src=\"%1\" alt=\"%2\" width=\"%3\" height=\"%4\"/>")
                  .arg(attributeEscaped(picture->source), attributeEscaped(alt))
                  .arg(picture->size.width())
                  .arg(picture->size.height()),
              1);
      content_.plain += QChar(QChar::ObjectReplacementCharacter);
    } else if (scheme == u"http" || scheme == u"https") {
      // Not fetched until the user asks: the address could carry the conversation to any host.
      const QString label = alt.isEmpty() ? QStringLiteral("[图片] %1").arg(source)
                                          : QStringLiteral("[图片：%1] %2").arg(alt, source);
      markup(QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:underline;\">")
                 .arg(attributeEscaped(markdownImagePlaceholderLink(source)), options_.linkColor));
      visibleText(label);
      markup(QStringLiteral("</a>"));
    } else {
      // Pictures from anywhere else (local files, data) are not loaded; their description stands in.
      visibleText(alt);
    }
  }

  void visibleText(const QString& text) {
    if (text.isEmpty()) return;
    writeBreaks();
    qsizetype from = 0;
    while (pieceLength_ > 0 && content_.plain.size() + (text.size() - from) > pieceLength_) {
      const qsizetype limit = from + std::max<qsizetype>(0, pieceLength_ - content_.plain.size());
      const qsizetype end = limit > from ? markdownPieceCut(text, from, limit) : limit;
      appendText(text.mid(from, end - from));
      from = end;
      cutPiece();
    }
    appendText(from == 0 ? text : text.mid(from));
  }

  void appendText(const QString& text) {
    if (text.isEmpty()) return;
    if (mark_ != Mark::None && !markRunOpen_) {
      addHtml(mark_ == Mark::Active
                  ? QStringLiteral("<span style=\"background-color:#9BE7C5;color:#064E3B;font-weight:700;\">")
                  : QStringLiteral("<span style=\"background-color:#FFE7A3;\">"));
      markRunOpen_ = true;
    }
    const int start = static_cast<int>(content_.plain.size());
    content_.plain += text;
    if (!inCode_) return;
    const int end = static_cast<int>(content_.plain.size());
    QList<int>& spans = content_.extras.codeSpans;
    if (!spans.isEmpty() && spans.last() == start) {
      spans.last() = end;
    } else {
      spans << start << end;
    }
  }

  void markedText(const QString& text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (!isMarkChar(text[i])) continue;
      visibleText(text.mid(start, i - start));
      start = i + 1;
      closeMarkRun();
      const QChar c = text[i];
      if (c == kActiveOpen) {
        mark_ = Mark::Active;
        if (content_.activeMarkOffset < 0) content_.activeMarkOffset = static_cast<int>(content_.plain.size());
      } else if (c == kOtherOpen) {
        mark_ = Mark::Other;
      } else if (c == kActiveClose || c == kOtherClose) {
        mark_ = Mark::None;
      }
    }
    visibleText(text.mid(start));
  }

  // Marks may cross markup (a query can hold a '*'), so every run of marked text gets a span of its own.
  void closeMarkRun() {
    if (!markRunOpen_) return;
    addHtml(QStringLiteral("</span>"));
    markRunOpen_ = false;
  }

  enum class Mark { None, Active, Other };

  const MarkdownBlockOptions& options_;
  const QList<MarkdownTagElement>* elements_ = nullptr;
  int highlightDepth_ = 0;
  int chipOrdinal_ = 0;
  int chipStart_ = 0;
  QString chipLink_;
  InlineDraft content_;
  Mark mark_ = Mark::None;
  bool markRunOpen_ = false;
  bool inCode_ = false;
  int altDepth_ = 0;
  QString alt_;
  QString imageSource_;
  bool inMath_ = false;
  QString mathText_;
  int pendingBreaks_ = 0;
  qsizetype pieceLength_ = 0;
  QStringList openTags_;  // the markup open at the end of the html, outermost first
  QList<InlineContent> pieces_;
};

// Reads a highlight's text as inline markdown: the inline runs of all its blocks, one line each.
class HighlightTextReader : public MarkdownEvents {
 public:
  HighlightTextReader(const MarkdownBlockOptions& options, const QList<MarkdownTagElement>* elements, int depth)
      : inline_(options, elements, depth) {}

  InlineContent take() { return inline_.take(); }

  void enterBlock(MD_BLOCKTYPE, void*) override {
    if (!inline_.isBlank()) inline_.text(MD_TEXT_BR, QStringLiteral("\n"));
  }
  void leaveBlock(MD_BLOCKTYPE, void*) override {}
  void enterSpan(MD_SPANTYPE type, void* detail) override { inline_.enterSpan(type, detail); }
  void leaveSpan(MD_SPANTYPE type, void*) override { inline_.leaveSpan(type); }
  void text(MD_TEXTTYPE type, const QString& text) override { inline_.text(type, text); }

 private:
  InlineBuilder inline_;
};

void InlineBuilder::styledHighlightText(const QString& open, const QString& close, const QString& text) {
  if (highlightDepth_ >= kMaxHighlightDepth) {
    visibleText(text);
    return;
  }
  const MarkdownTaggedText tagged = cutMarkdownTagElements(text, true);
  HighlightTextReader reader(options_, &tagged.elements, highlightDepth_ + 1);
  readMarkdown(tagged.markdown, reader);
  const InlineContent inner = reader.take();
  markup(open);
  appendRich(inner);
  markup(close);
}

QString bulletFor(int depth) {
  static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
  return bullets[depth % 3];
}

class BlockBuilder : public MarkdownEvents {
 public:
  BlockBuilder(const MarkdownBlockOptions& options, const QList<MarkdownTagElement>* elements)
      : options_(options), inline_(options, elements) {}

  MarkdownBlockList finish(bool lastFenceOpen) {
    // Only a fence that runs to the end of the text is still waiting for its closing line; one that a block
    // after it follows was closed with its container.
    if (lastFenceOpen && !fencedBlocks_.isEmpty() && !blocks_.back().continued &&
        blocks_.back().kind == MarkdownBlock::Kind::CodeBlock) {
      const auto firstPiece = static_cast<size_t>(fencedBlocks_.last());
      if (firstPiece < blocks_.size()) {
        bool sameBlock = true;
        for (size_t i = firstPiece + 1; i < blocks_.size(); ++i) sameBlock = sameBlock && blocks_[i].continuation;
        if (sameBlock) {
          for (size_t i = firstPiece; i < blocks_.size(); ++i) blocks_[i].closed = false;
        }
      }
    }
    assignSpacing();
    return std::move(blocks_);
  }

  void enterBlock(MD_BLOCKTYPE type, void* detail) override {
    switch (type) {
      case MD_BLOCK_QUOTE:
        flushPendingItem();
        containers_.push_back({u'q', nextContainerId_++});
        break;
      case MD_BLOCK_UL:
        flushPendingItem();
        lists_.push_back({false, 1, bulletLists() + 1});
        break;
      case MD_BLOCK_OL:
        flushPendingItem();
        lists_.push_back({true, static_cast<int>(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start), bulletLists()});
        break;
      case MD_BLOCK_LI: enterItem(*static_cast<MD_BLOCK_LI_DETAIL*>(detail)); break;
      case MD_BLOCK_P:
        inline_.setPieceLength(kMaxPieceLength);
        if (pendingItem_ && inline_.isBlank()) {
          paragraphInItem_ = true;  // the item's first paragraph is the item's own text
        } else {
          flushPendingItem();
          currentKind_ = MarkdownBlock::Kind::Paragraph;
        }
        inInline_ = true;
        break;
      case MD_BLOCK_H:
        flushPendingItem();
        inline_.setPieceLength(kMaxPieceLength);
        currentKind_ = MarkdownBlock::Kind::Heading;
        headingLevel_ = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        inInline_ = true;
        break;
      case MD_BLOCK_CODE: {
        flushPendingItem();
        const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
        codeLanguage_ = markdownAttributeText(code->lang).trimmed();
        codeFenced_ = code->fence_char != 0;
        codeText_.clear();
        inCode_ = true;
        break;
      }
      case MD_BLOCK_HR:
        flushPendingItem();
        push(MarkdownBlock{.kind = MarkdownBlock::Kind::Rule});
        break;
      case MD_BLOCK_TABLE:
        flushPendingItem();
        table_.emplace();
        table_->headerRows = static_cast<int>(static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)->head_row_count);
        break;
      case MD_BLOCK_TR:
        // Rows after the first have as many cells as it has columns: made at that size, they keep no spare room.
        table_->rows.append(QList<InlineContent>{});
        table_->rows.last().reserve(table_->alignments.size());
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        inline_.setPieceLength(0);
        if (table_->rows.size() == 1) table_->alignments << alignmentOf(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
        inInline_ = true;
        break;
      default: break;
    }
  }

  void leaveBlock(MD_BLOCKTYPE type, void*) override {
    switch (type) {
      case MD_BLOCK_QUOTE: containers_.pop_back(); break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL: lists_.pop_back(); break;
      case MD_BLOCK_LI:
        flushPendingItem();
        // The rest of an item after a display formula.
        if (!inline_.isBlank()) pushInline(MarkdownBlock::Kind::Paragraph);
        inline_.take();
        containers_.pop_back();
        break;
      case MD_BLOCK_P:
        inInline_ = false;
        if (paragraphInItem_) {
          paragraphInItem_ = false;
          flushPendingItem();
        } else {
          pushInline(MarkdownBlock::Kind::Paragraph);
        }
        break;
      case MD_BLOCK_H:
        inInline_ = false;
        pushInline(MarkdownBlock::Kind::Heading);
        break;
      case MD_BLOCK_CODE: {
        inCode_ = false;
        if (codeFenced_) fencedBlocks_ << static_cast<int>(blocks_.size());
        pushCode();
        break;
      }
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        inInline_ = false;
        table_->rows.last().append(inline_.take());
        break;
      case MD_BLOCK_TR: table_->rows.last().squeeze(); break;  // the first row, and any row of other width
      case MD_BLOCK_TABLE: pushTable(); break;
      default: break;
    }
  }

  void enterSpan(MD_SPANTYPE type, void* detail) override { inline_.enterSpan(type, detail); }

  void leaveSpan(MD_SPANTYPE type, void*) override {
    // A display formula of a paragraph or a list item stands on its own line, between the text before and after.
    if (type == MD_SPAN_LATEXMATH_DISPLAY && inline_.inMath() && !table_ &&
        currentKind_ != MarkdownBlock::Kind::Heading) {
      const QString tex = inline_.finishMath();
      if (pendingItem_) {
        flushPendingItem();
        paragraphInItem_ = false;
      } else if (!inline_.isBlank()) {
        pushInline(MarkdownBlock::Kind::Paragraph);
      } else {
        inline_.take();
      }
      push(MarkdownBlock{.kind = MarkdownBlock::Kind::DisplayMath, .body = MarkdownBlockBody{.code = tex}});
      currentKind_ = MarkdownBlock::Kind::Paragraph;
      return;
    }
    inline_.leaveSpan(type);
  }

  void text(MD_TEXTTYPE type, const QString& text) override {
    if (inCode_) {
      codeText_ += withoutMarks(text);
      return;
    }
    inline_.text(type, text);
  }

 private:
  struct List {
    bool ordered;
    int next;
    int bulletLists;  // the unordered lists from the outermost to this one: they choose its items' bullet
  };
  struct Container {
    QChar kind;
    int id;
  };

  static int alignmentOf(MD_ALIGN align) {
    switch (align) {
      case MD_ALIGN_CENTER: return 0;
      case MD_ALIGN_RIGHT: return 1;
      default: return -1;
    }
  }

  void enterItem(const MD_BLOCK_LI_DETAIL& item) {
    flushPendingItem();
    List& list = lists_.back();
    itemMarker_ = list.ordered ? QString::number(list.next++) + u'.' : bulletFor(std::max(0, list.bulletLists - 1));
    itemTask_ = item.is_task != 0;
    itemChecked_ = itemTask_ && (item.task_mark == 'x' || item.task_mark == 'X');
    containers_.push_back({u'l', nextContainerId_++});
    inline_.setPieceLength(kMaxPieceLength);
    pendingItem_ = true;
  }

  int bulletLists() const { return lists_.empty() ? 0 : lists_.back().bulletLists; }

  void flushPendingItem() {
    if (!pendingItem_) return;
    pendingItem_ = false;
    inInline_ = false;
    QList<InlineContent> pieces = inline_.takePieces();
    pieces << inline_.take();
    MarkdownBlock block{.kind = itemTask_ ? MarkdownBlock::Kind::TaskItem : MarkdownBlock::Kind::ListItem,
                        .content = std::move(pieces.first()),
                        .marker = itemMarker_,
                        .checked = itemChecked_};
    push(std::move(block));
    pushContinuations(pieces, MarkdownBlock::Kind::Paragraph);
  }

  void pushInline(MarkdownBlock::Kind kind) {
    QList<InlineContent> pieces = inline_.takePieces();
    pieces << inline_.take();
    MarkdownBlock block{.kind = kind, .content = std::move(pieces.first())};
    if (kind == MarkdownBlock::Kind::Heading) block.level = headingLevel_;
    currentKind_ = MarkdownBlock::Kind::Paragraph;
    // A paragraph left empty (only a display formula's line break around it) draws nothing.
    if (kind == MarkdownBlock::Kind::Paragraph && pieces.size() == 1 && block.content.isBlank()) return;
    push(std::move(block));
    pushContinuations(pieces, kind);
  }

  // A code block, in pieces of at most kMaxCodePieceLines lines.
  void pushCode() {
    qsizetype start = 0;
    bool first = true;
    do {
      qsizetype end = start;
      for (int line = 0; line < kMaxCodePieceLines && end < codeText_.size(); ++line) {
        const qsizetype newline = codeText_.indexOf(u'\n', end);
        end = newline < 0 ? codeText_.size() : newline + 1;
      }
      if (!first) blocks_.back().continued = true;
      push(MarkdownBlock{.kind = MarkdownBlock::Kind::CodeBlock,
                         .body = MarkdownBlockBody{.code = codeText_.mid(start, end - start),
                                                   .language = codeLanguage_},
                         .continuation = !first});
      first = false;
      start = end;
    } while (start < codeText_.size());
  }

  // A table, in pieces of at most markdownTablePieceRows body rows; the header rows open the first one.
  void pushTable() {
    MarkdownBlockBody whole = std::move(*table_);
    table_.reset();
    const qsizetype headerRows = std::clamp<qsizetype>(whole.headerRows, 0, whole.rows.size());
    const int pieceRows = markdownTablePieceRows(static_cast<int>(whole.alignments.size()));
    qsizetype start = 0;
    do {
      const bool first = start == 0;
      const qsizetype end = std::min(whole.rows.size(), (first ? headerRows : start) + pieceRows);
      if (!first) blocks_.back().continued = true;
      QList<QList<InlineContent>> rows;  // at its size: a long reply holds thousands of small tables
      rows.reserve(end - start);
      for (qsizetype r = start; r < end; ++r) rows.append(std::move(whole.rows[r]));
      push(MarkdownBlock{.kind = MarkdownBlock::Kind::Table,
                         .body = MarkdownBlockBody{.rows = std::move(rows),
                                                   .headerRows = first ? whole.headerRows : 0,
                                                   .alignments = whole.alignments},
                         .continuation = !first});
      start = end;
    } while (start < whole.rows.size());
  }

  // The pieces after the first of a long text, each a block that goes on with the one before.
  void pushContinuations(QList<InlineContent>& pieces, MarkdownBlock::Kind kind) {
    for (qsizetype i = 1; i < pieces.size(); ++i) {
      if (i + 1 == pieces.size() && pieces[i].isBlank()) break;  // only the closing of markup was left
      MarkdownBlock block{.kind = kind, .content = std::move(pieces[i]), .continuation = true};
      if (kind == MarkdownBlock::Kind::Heading) block.level = headingLevel_;
      blocks_.back().continued = true;
      push(std::move(block));
    }
  }

  void push(MarkdownBlock block) {
    // Past the drawn depth the outer levels and the innermost one are kept (a list item's marker hangs in it).
    const size_t depth = containers_.size();
    const size_t kept = std::min(depth, static_cast<size_t>(kMaxDrawnNesting));
    block.nesting.reserve(static_cast<qsizetype>(kept));
    block.joins.reserve(static_cast<qsizetype>(kept));
    for (size_t i = 0; i < kept; ++i) {
      const Container& c = containers_[i + 1 == kept ? depth - 1 : i];
      block.nesting += c.kind;
      block.joins += c.id < openedBeforeLastBlock_ ? u'1' : u'0';
    }
    // Runs of blocks in the same containers (the items of a list, the paragraphs of a quote) hold one copy of
    // these small strings: each of its own is an allocation, and a long reply has tens of thousands of blocks.
    if (!blocks_.empty()) {
      const MarkdownBlock& previous = blocks_.back();
      if (block.nesting == previous.nesting) block.nesting = previous.nesting;
      if (block.joins == previous.joins) block.joins = previous.joins;
    }
    openedBeforeLastBlock_ = nextContainerId_;
    blocks_.push_back(std::move(block));
  }

  void assignSpacing() {
    for (size_t i = 1; i < blocks_.size(); ++i) blocks_[i].spacingBefore = markdownSpacingBefore(blocks_[i - 1], blocks_[i]);
  }

  const MarkdownBlockOptions& options_;
  InlineBuilder inline_;
  MarkdownBlockList blocks_;
  std::vector<Container> containers_;
  // Containers close in the order opposite to their opening: one still open that was opened before the last block
  // (its id below this) held that block too, and the block after it continues it. Asking for each container held
  // at the last block made a list nested thousands deep take as many steps a block.
  int openedBeforeLastBlock_ = 0;
  std::vector<List> lists_;
  int nextContainerId_ = 0;
  QList<int> fencedBlocks_;

  bool pendingItem_ = false;
  bool paragraphInItem_ = false;
  QString itemMarker_;
  bool itemTask_ = false;
  bool itemChecked_ = false;

  bool inInline_ = false;
  MarkdownBlock::Kind currentKind_ = MarkdownBlock::Kind::Paragraph;
  int headingLevel_ = 1;

  bool inCode_ = false;
  bool codeFenced_ = false;
  QString codeLanguage_;
  QString codeText_;

  std::optional<MarkdownBlockBody> table_;
};

// A fence line: up to three spaces, then three or more backticks or tildes (leading quote and list markers of the
// line are skipped first).
struct Fence {
  QChar mark;
  qsizetype length;
  bool onlyFence;  // nothing but white space after the run
};

std::optional<Fence> fenceOf(QStringView line) {
  qsizetype i = 0;
  // Container markers before the fence: "> ", "- ", "* ", "+ ", "1. ", and indentation.
  while (i < line.size()) {
    const QChar c = line[i];
    if (c == u' ' || c == u'\t' || c == u'>') {
      ++i;
    } else if ((c == u'-' || c == u'*' || c == u'+') && i + 1 < line.size() && line[i + 1] == u' ') {
      i += 2;
    } else if (c.isDigit()) {
      qsizetype j = i;
      while (j < line.size() && line[j].isDigit()) ++j;
      if (j + 1 < line.size() && (line[j] == u'.' || line[j] == u')') && line[j + 1] == u' ') {
        i = j + 2;
      } else {
        break;
      }
    } else {
      break;
    }
  }
  if (i >= line.size() || (line[i] != u'`' && line[i] != u'~')) return std::nullopt;
  const QChar mark = line[i];
  qsizetype j = i;
  while (j < line.size() && line[j] == mark) ++j;
  if (j - i < 3) return std::nullopt;
  const QStringView rest = line.mid(j);
  if (mark == u'`' && rest.contains(u'`')) return std::nullopt;
  return Fence{mark, j - i, rest.trimmed().isEmpty()};
}

}  // namespace

namespace {

// How far before the limit a piece's cut looks for a place where a line may end: about one line of the column.
constexpr qsizetype kPieceCutReach = 120;
// How far before the limit it looks for the end of a sentence first: a quarter of a piece, so that a piece still
// holds three quarters of what it may and a paragraph makes at most a third more items.
constexpr qsizetype kPieceSentenceReach = kMaxPieceLength / 4;

bool isCjkForPieceCut(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Marks that stay with the character before them (no line starts with them) or after them (no line ends with them).
bool endsNoLineStart(QChar c) { return QStringView(u"，。、；：？！）》」』】〕〉”’…·,.;:?!)]}%").contains(c); }
bool opensNoLineEnd(QChar c) { return QStringView(u"（《「『【〔〈“‘([{").contains(c); }

char32_t pieceCodePointBefore(const QString& text, qsizetype at) {
  if (at >= 2 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate()) {
    return QChar::surrogateToUcs4(text[at - 2], text[at - 1]);
  }
  return text[at - 1].unicode();
}

char32_t pieceCodePointAt(const QString& text, qsizetype at) {
  if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()) {
    return QChar::surrogateToUcs4(text[at], text[at + 1]);
  }
  return text[at].unicode();
}

// Whether a line may end between text[at - 1] and text[at].
bool isPieceBreak(const QString& text, qsizetype at) {
  const QChar before = text[at - 1];
  const QChar after = text[at];
  if (after.isLowSurrogate()) return false;
  if (endsNoLineStart(after) || opensNoLineEnd(before)) return false;
  if (before.isSpace()) return !after.isSpace();
  return isCjkForPieceCut(pieceCodePointBefore(text, at)) || isCjkForPieceCut(pieceCodePointAt(text, at));
}

// Marks that end a sentence; a clause's semicolon counts, as long legal sentences run on through them.
bool endsSentence(QChar c) { return QStringView(u"。！？；.!?;").contains(c); }
bool closesQuote(QChar c) { return QStringView(u"”’」』）)\"'").contains(c); }

// Whether a sentence ends between text[at - 1] and text[at] and a line may end there: after a full-width mark (and
// the quote it closes), or after the space that follows a latin one.
bool isSentenceCut(const QString& text, qsizetype from, qsizetype at) {
  if (!isPieceBreak(text, at)) return false;
  qsizetype p = at;
  const bool spaced = text[p - 1].isSpace();
  while (p > from && text[p - 1].isSpace()) --p;
  if (p > from && closesQuote(text[p - 1])) --p;
  if (p <= from || !endsSentence(text[p - 1])) return false;
  // A latin stop ends a sentence only where a space follows it ("3.2" and "e.g" go on).
  return spaced || text[p - 1].unicode() >= 0x3000;
}

}  // namespace

qsizetype markdownPieceCut(const QString& text, qsizetype from, qsizetype limit) {
  limit = std::min(limit, text.size());
  if (limit == text.size()) return limit;
  if (limit <= from + 1) return limit > from && text[limit].isLowSurrogate() ? from : limit;
  // A piece's end begins a new line, so it reads as the paragraph going on only where a sentence ends.
  const qsizetype sentenceReach = std::max(from + 1, limit - kPieceSentenceReach);
  for (qsizetype at = limit; at >= sentenceReach; --at) {
    if (isSentenceCut(text, from, at)) return at;
  }
  const qsizetype reach = std::max(from + 1, limit - kPieceCutReach);
  for (qsizetype at = limit; at >= reach; --at) {
    if (isPieceBreak(text, at)) return at;
  }
  // No place where a line may end: cut at the limit, a pair kept whole.
  return text[limit].isLowSurrogate() && limit - 1 > from ? limit - 1 : limit;
}

QString markdownImagePlaceholderLink(const QString& address) {
  return QStringLiteral("dorvane-image:") + QString::fromLatin1(QUrl::toPercentEncoding(address));
}

QString markdownImagePlaceholderAddress(const QString& link) {
  static const QString prefix = QStringLiteral("dorvane-image:");
  if (!link.startsWith(prefix)) return {};
  return QUrl::fromPercentEncoding(QStringView(link).mid(prefix.size()).toLatin1());
}

int markdownSpacingBefore(const MarkdownBlock& previous, const MarkdownBlock& block) {
  if (block.continuation) return 0;
  if (block.kind == MarkdownBlock::Kind::Heading) return 16;
  if (block.nesting.contains(u'l') && previous.nesting.contains(u'l')) return 4;
  return 10;
}

bool endsInOpenFence(const QString& markdown) {
  std::optional<Fence> open;
  for (QStringView line : QStringView(markdown).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    const std::optional<Fence> fence = fenceOf(line);
    if (!fence) continue;
    if (!open) {
      open = fence;
    } else if (fence->mark == open->mark && fence->length >= open->length && fence->onlyFence) {
      open.reset();
    }
  }
  return open.has_value();
}

MarkdownBlockList parseMarkdownBlocks(const QString& markdown, const MarkdownBlockOptions& options) {
  if (!options.cardTags) {
    BlockBuilder builder(options, nullptr);
    readMarkdown(markdown, builder);
    return builder.finish(endsInOpenFence(markdown));
  }
  const MarkdownTaggedText tagged = cutMarkdownTagElements(markdown);
  BlockBuilder builder(options, &tagged.elements);
  readMarkdown(tagged.markdown, builder);
  return builder.finish(endsInOpenFence(tagged.markdown));
}

ActiveMarkPosition findActiveMark(const MarkdownBlockList& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    const MarkdownBlock& b = blocks[i];
    if (b.content.activeMarkOffset >= 0) return {static_cast<int>(i), -1, -1, b.content.activeMarkOffset};
    const QList<QList<InlineContent>>& rows = b.rows();
    for (int r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c].activeMarkOffset >= 0) return {static_cast<int>(i), r, c, rows[r][c].activeMarkOffset};
      }
    }
  }
  return {};
}

}  // namespace dorvane
