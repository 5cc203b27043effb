/*
 * Cuts card tags out of markdown, and turns the attributes of code elements into links and back.
 * cutMarkdownTagElements first lets md4c report which bytes are ordinary text, then searches the
 * same text with regular expressions and accepts a match only if its first and last characters lie
 * in such text of one leaf block. An accepted element goes into a list, and a private use
 * character carrying its list index takes its place; markdownTagPlaceholderAt turns that character
 * back into the index. The searches count in UTF-16 and md4c in UTF-8 bytes, so a table converts
 * between them.
 */
#include "markdown/markdown_card_tags.h"

#include <algorithm>
#include <vector>

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "markdown/markdown_reader.h"

namespace dorvane {
namespace {

constexpr char32_t kTagPlaceholderBase = 0xF0000;
constexpr qsizetype kMaxTagElements = 0xFFFD;  // U+F0000 … U+FFFFC

// A piece of ordinary text md4c reported, in bytes of the UTF-8 text, and the leaf block it belongs to.
struct TagScanRun {
  qsizetype begin;
  qsizetype end;
  int leaf;
};

// Where tags may stand: the ordinary text of paragraphs, headings, list items and cells, outside code, formulas,
// links and pictures.
class TagScanRuns {
 public:
  // Works once per object: the counters are not reset and the collected runs are moved out. The
  // result holds offsets, not pointers, so it may outlive both the object and `utf8`.
  std::vector<TagScanRun> read(const QByteArray& utf8) {
    base_ = utf8.constData();
    size_ = utf8.size();
    MD_PARSER parser{};
    parser.flags = kMarkdownParserFlags;
    parser.enter_block = [](MD_BLOCKTYPE type, void*, void* self) {
      static_cast<TagScanRuns*>(self)->block(type, +1);
      return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
      static_cast<TagScanRuns*>(self)->block(type, -1);
      return 0;
    };
    parser.enter_span = [](MD_SPANTYPE type, void*, void* self) {
      static_cast<TagScanRuns*>(self)->span(type, +1);
      return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
      static_cast<TagScanRuns*>(self)->span(type, -1);
      return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
      static_cast<TagScanRuns*>(self)->text(type, text, size);
      return 0;
    };
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, this);
    return std::move(runs_);
  }

 private:
  void block(MD_BLOCKTYPE type, int step) {
    ++leaf_;  // every block boundary starts another run of inline text
    if (type == MD_BLOCK_CODE) codeBlock_ += step;
  }
  void span(MD_SPANTYPE type, int step) {
    // Bold, italic and strikethrough spans are not counted, so a tag inside them can still be cut.
    // A depth rather than a flag keeps nested cases right, such as a picture inside a link.
    switch (type) {
      case MD_SPAN_CODE:
      case MD_SPAN_A:
      case MD_SPAN_IMG:
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY:
      case MD_SPAN_WIKILINK: excluded_ += step; break;
      default: break;
    }
  }
  void text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    if (type != MD_TEXT_NORMAL || codeBlock_ > 0 || excluded_ > 0) return;
    // Only text that points into the document (md4c writes some characters from its own storage).
    if (text < base_ || text + size > base_ + size_) return;
    const qsizetype begin = text - base_;
    runs_.push_back({begin, begin + static_cast<qsizetype>(size), leaf_});
  }

  const char* base_ = nullptr;
  qsizetype size_ = 0;
  int leaf_ = 0;
  int codeBlock_ = 0;
  int excluded_ = 0;
  std::vector<TagScanRun> runs_;
};

// The run holding byte `at`, or null.
const TagScanRun* tagScanRunAt(const std::vector<TagScanRun>& runs, qsizetype at) {
  // The binary search needs the runs ordered by `begin`. With runs [0,5) and [8,12), byte 6 steps
  // back to the first run but lies past its end, so the result is null; byte 8 gives the second
  // run.
  auto it = std::upper_bound(runs.begin(), runs.end(), at, [](qsizetype v, const TagScanRun& r) { return v < r.begin; });
  if (it == runs.begin()) return nullptr;
  --it;
  return at < it->end ? &*it : nullptr;
}

// The character lies outside the basic plane, so it takes two UTF-16 units. `index` must stay
// below kMaxTagElements; index 2 gives U+F0002.
QString tagPlaceholder(qsizetype index) {
  const char32_t code = kTagPlaceholderBase + static_cast<char32_t>(index);
  return QString::fromUcs4(&code, 1);
}

struct TagSyntax {
  const QRegularExpression* pattern;
  MarkdownTagElement::Kind kind;
};

MarkdownTagElement tagElementOf(const TagSyntax& syntax, const QRegularExpressionMatch& match) {
  MarkdownTagElement element;
  element.kind = syntax.kind;
  switch (syntax.kind) {
    case MarkdownTagElement::Kind::Mark: element.text = match.captured(1); break;
    case MarkdownTagElement::Kind::Code:
      element.text = match.captured(2);
      element.attributes = scanMarkdownTagAttributes(match.capturedView(1));
      break;
    // The emphasis tags share one pattern, so the kind in the syntax table is replaced by the one
    // the tag name gives: `<EM>` is lower-cased to "em" and becomes Italic.
    default: {
      const QString name = match.captured(1).toLower();
      element.kind = name == u"b" || name == u"strong" ? MarkdownTagElement::Kind::Bold
                     : name == u"del"                   ? MarkdownTagElement::Kind::Strike
                                                        : MarkdownTagElement::Kind::Italic;
      element.text = match.captured(2);
      break;
    }
  }
  return element;
}

}  // namespace

QMap<QString, QString> scanMarkdownTagAttributes(QStringView attributeText) {
  static const QRegularExpression attribute(
      QStringLiteral(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))re"));
  QMap<QString, QString> out;
  for (auto it = attribute.globalMatch(attributeText.toString()); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString value = m.captured(2);
    // A start of -1 means the group took no part in the match, so an empty value such as a='' is
    // still told from a missing one.
    if (m.capturedStart(3) >= 0) value = m.captured(3);
    if (m.capturedStart(4) >= 0) value = m.captured(4);
    // Lower-casing before the insert makes `a="1" A='2'` one entry with the value 2.
    out.insert(m.captured(1).toLower(), value);
  }
  return out;
}

MarkdownTaggedText cutMarkdownTagElements(const QString& markdown, bool emphasisTags) {
  static const QRegularExpression mark(QStringLiteral(R"(<mark>([\s\S]*?)</mark>)"));
  static const QRegularExpression code(QStringLiteral(R"(<code\b([^>]*)>([\s\S]*?)</code\s*>)"),
                                       QRegularExpression::CaseInsensitiveOption);
  // The back reference makes the closing name repeat the opening one, so `<b>x</i>` is no match.
  // The lazy body ends at the first fitting closing tag.
  static const QRegularExpression emphasis(QStringLiteral(R"(<(b|strong|em|i|del)>([\s\S]*?)</\1\s*>)"),
                                           QRegularExpression::CaseInsensitiveOption);
  MarkdownTaggedText out;
  if (!markdown.contains(u'<')) {
    out.markdown = markdown;
    return out;
  }
  const QByteArray utf8 = markdown.toUtf8();
  const std::vector<TagScanRun> runs = TagScanRuns().read(utf8);
  // Byte offset of every UTF-16 position.
  std::vector<qsizetype> byteAt(static_cast<size_t>(markdown.size()) + 1, 0);
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < markdown.size(); ++i) {
    byteAt[static_cast<size_t>(i)] = bytes;
    const char16_t c = markdown[i].unicode();
    // Every other unit adds its UTF-8 length: in "前 <mark>" the first character takes 3 bytes and
    // the space 1, so the "<" at position 2 is byte 4.
    if (QChar::isLowSurrogate(c)) continue;  // counted with its high half
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isHighSurrogate(c) ? 4 : 3;
  }
  // The extra slot is the end of the text, needed when a match ends there.
  byteAt.back() = bytes;

  std::vector<TagSyntax> syntaxes{{&mark, MarkdownTagElement::Kind::Mark}, {&code, MarkdownTagElement::Kind::Code}};
  if (emphasisTags) syntaxes.push_back({&emphasis, MarkdownTagElement::Kind::Bold});

  qsizetype from = 0;   // where the search goes on
  qsizetype copied = 0; // how much of the text is in out.markdown
  // The limit keeps every index inside the placeholder range; tags beyond it are copied as text
  // with the tail.
  while (from < markdown.size() && out.elements.size() < kMaxTagElements) {
    // The match starting first; at one place the syntaxes in their order.
    const TagSyntax* best = nullptr;
    QRegularExpressionMatch bestMatch;
    for (const TagSyntax& syntax : syntaxes) {
      QRegularExpressionMatch m = syntax.pattern->match(markdown, from);
      if (m.hasMatch() && (best == nullptr || m.capturedStart(0) < bestMatch.capturedStart(0))) {
        best = &syntax;
        bestMatch = m;
      }
    }
    if (best == nullptr) break;
    const qsizetype start = bestMatch.capturedStart(0);
    const qsizetype end = bestMatch.capturedEnd(0);
    const TagScanRun* first = tagScanRunAt(runs, byteAt[static_cast<size_t>(start)]);
    // `end` is exclusive, so the byte before it is the closing ">". Only the two ends are tested:
    // a code span or link in the middle does not stop the cut.
    const TagScanRun* last = tagScanRunAt(runs, byteAt[static_cast<size_t>(end)] - 1);
    if (first == nullptr || last == nullptr || first->leaf != last->leaf) {
      // Moving on by one character, not past the match, finds a tag that the rejected match
      // swallowed: in "`<mark>` <mark>x</mark>" the first match starts inside the code span, and
      // the next search finds the real tag. `copied` stays put, so no text is lost.
      from = start + 1;  // in code, a link or across blocks: the tag stays text
      continue;
    }
    out.markdown += QStringView(markdown).mid(copied, start - copied);
    // The placeholder takes the list size before the element is appended, so its number equals the
    // element's index.
    out.markdown += tagPlaceholder(out.elements.size());
    out.elements << tagElementOf(*best, bestMatch);
    copied = from = end;
  }
  out.markdown += QStringView(markdown).mid(copied);
  return out;
}

int markdownTagPlaceholderAt(QStringView text, qsizetype at, qsizetype elementCount) {
  if (at + 1 >= text.size() || !text[at].isHighSurrogate() || !text[at + 1].isLowSurrogate()) return -1;
  const char32_t code = QChar::surrogateToUcs4(text[at], text[at + 1]);
  // This must come before the subtraction, which is unsigned and would wrap for a smaller code
  // point.
  if (code < kTagPlaceholderBase) return -1;
  const qsizetype index = code - kTagPlaceholderBase;
  // With two elements U+F0001 gives 1, while U+F0002 gives -1 and remains an ordinary character.
  return index < elementCount ? static_cast<int>(index) : -1;
}

QString markdownCodeElementLink(int ordinal, const QMap<QString, QString>& attributes) {
  QStringList pairs;
  for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
    // Encoding names and values leaves "&", "=" and "?" to the link's own syntax: ordinal 3 with
    // factname "a&b" gives "dorvane-code:3?factname=a%26b".
    pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
  }
  QString link = QStringLiteral("dorvane-code:") + QString::number(ordinal);
  if (!pairs.isEmpty()) link += u'?' + pairs.join(u'&');
  return link;
}

bool isMarkdownCodeElementLink(const QString& link) { return link.startsWith(QStringLiteral("dorvane-code:")); }

QMap<QString, QString> markdownCodeElementAttributes(const QString& link) {
  if (!isMarkdownCodeElementLink(link)) return {};
  const qsizetype mark = link.indexOf(u'?');
  if (mark < 0) return {};
  QMap<QString, QString> out;
  for (QStringView pair : QStringView(link).mid(mark + 1).split(u'&')) {
    const qsizetype equals = pair.indexOf(u'=');
    // Pairs without "=" or without a name are skipped, but an empty value is kept. Decoding comes
    // after the splitting, so that an encoded "&" cannot divide a value.
    if (equals <= 0) continue;
    out.insert(QUrl::fromPercentEncoding(pair.left(equals).toLatin1()),
               QUrl::fromPercentEncoding(pair.mid(equals + 1).toLatin1()));
  }
  return out;
}

}  // namespace dorvane
