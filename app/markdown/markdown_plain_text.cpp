/*
 * Turns markdown into the text a reader sees. markdownToPlainText() takes inline HTML tags out and
 * evens the line breaks before parsing, lets PlainTextWriter gather the text from the parser's
 * events, and then tidies blank lines and trailing spaces. The writer ends lines at block borders
 * only, so empty lines come from rules or from the text itself, not from the gap between
 * paragraphs.
 */
#include "markdown/markdown_plain_text.h"

#include <QRegularExpression>

#include "markdown/markdown_reader.h"

namespace dorvane {
namespace {

QString stripInlineHtmlKeepText(QString text) {
  static const QRegularExpression mark(QStringLiteral(R"(<mark\b[^>]*>([\s\S]*?)</mark\s*>)"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression code(QStringLiteral(R"(<code\b[^>]*>([\s\S]*?)</code\s*>)"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression tag(QStringLiteral(R"(</?[a-zA-Z][^>]*>)"));
  text.replace(mark, QStringLiteral("\\1"));
  text.replace(code, QStringLiteral("\\1"));
  // The parser reports HTML as ordinary text, so tags have to go before it runs. A letter must
  // follow "<" or "</", which leaves "a < b" alone.
  text.remove(tag);
  return text;
}

// Blocks that begin and end on a line of their own. Table cells are not among them: they share the
// line of their row.
bool isLineBlock(MD_BLOCKTYPE type) {
  switch (type) {
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
    case MD_BLOCK_LI:
    case MD_BLOCK_P:
    case MD_BLOCK_H:
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_CODE:
    case MD_BLOCK_TR: return true;
    default: return false;
  }
}

class PlainTextWriter : public MarkdownEvents {
 public:
  QString take() { return std::move(out_); }

  void enterBlock(MD_BLOCKTYPE type, void*) override {
    // A rule leaves an empty line: after "one\n" it adds another break, so "two" follows as
    // "one\n\ntwo".
    if (type == MD_BLOCK_HR) {
      ensureNewline();
      out_ += u'\n';
    } else if (isLineBlock(type)) {
      ensureNewline();
    }
  }
  void leaveBlock(MD_BLOCKTYPE type, void*) override {
    if (isLineBlock(type)) ensureNewline();
    // The tab after the last cell of a row stands before a line break and is removed by
    // normalizePlainText().
    if (type == MD_BLOCK_TH || type == MD_BLOCK_TD) out_ += u'\t';
  }
  void enterSpan(MD_SPANTYPE type, void*) override {
    // Only the outermost image starts a new description; images nested in it add to the same one.
    // While the depth is above zero, text() writes to alt_ and formulas add no dollar signs.
    if (type == MD_SPAN_IMG && imageDepth_++ == 0) alt_.clear();
    if (imageDepth_ > 0) return;
    // Formulas keep the dollar signs they were written with.
    if (type == MD_SPAN_LATEXMATH) out_ += u'$';
    if (type == MD_SPAN_LATEXMATH_DISPLAY) out_ += QStringLiteral("$$");
  }
  void leaveSpan(MD_SPANTYPE type, void*) override {
    // The depth goes down first, so the description reaches out_ once, when the outermost image
    // ends.
    if (type == MD_SPAN_IMG && --imageDepth_ == 0) out_ += alt_.trimmed();
    if (imageDepth_ > 0) return;
    if (type == MD_SPAN_LATEXMATH) out_ += u'$';
    if (type == MD_SPAN_LATEXMATH_DISPLAY) out_ += QStringLiteral("$$");
  }
  void text(MD_TEXTTYPE type, const QString& text) override {
    QString& target = imageDepth_ > 0 ? alt_ : out_;
    switch (type) {
      case MD_TEXT_BR:
      case MD_TEXT_SOFTBR: target += u'\n'; break;
      case MD_TEXT_ENTITY: target += decodeMarkdownEntity(text); break;
      case MD_TEXT_NULLCHAR: target += QChar(0xFFFD); break;
      default: target += text;
    }
  }

 private:
  // Adds nothing at the start or after a break, so nested blocks that end together, such as a
  // paragraph, its item and its list, give one line break.
  void ensureNewline() {
    if (!out_.isEmpty() && !out_.endsWith(u'\n')) out_ += u'\n';
  }

  QString out_;
  int imageDepth_ = 0;
  QString alt_;
};

QString normalizePlainText(QString text) {
  static const QRegularExpression thematicBreak(QStringLiteral(R"(^[ \t]*(?:-{3,}|\*{3,}|_{3,})[ \t]*$)"),
                                                QRegularExpression::MultilineOption);
  static const QRegularExpression spaceBeforeBreak(QStringLiteral("[ \\t]+\\n"));
  static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
  // The order matters: emptying rule lines and cutting trailing spaces can leave more breaks in a
  // row, which the last step brings down to two.
  text.replace(thematicBreak, QString());
  text.replace(spaceBeforeBreak, QStringLiteral("\n"));
  text.replace(manyBreaks, QStringLiteral("\n\n"));
  return text.trimmed();
}

}  // namespace

QString markdownToPlainText(const QString& markdown) {
  const QString trimmed = markdown.trimmed();
  if (trimmed.isEmpty()) return {};
  QString text = stripInlineHtmlKeepText(trimmed);
  // Pairs are replaced first; otherwise each "\r\n" would become two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  PlainTextWriter writer;
  readMarkdown(text, writer);
  return normalizePlainText(writer.take());
}

}  // namespace dorvane
