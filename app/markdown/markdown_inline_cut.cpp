/*
 * Cuts a piece of inline content in two at a character offset, and joins two pieces into one. The
 * front and the back round the offset by the same rule, so calling both with one offset gives
 * halves that meet without gap or overlap. Each walks the markup in order up to the cut with a
 * stack of open tags: the front closes what is left on it, the back opens the same tags again.
 * Code spans and chips that cross the cut are clipped on both sides, and joining merges them
 * again.
 */
#include "markdown/markdown_inline_cut.h"

#include <algorithm>

#include <QRegularExpression>

namespace dorvane {
namespace {

// The tags of a piece of markup, in order (the parser writes every element it opens as a tag of its own).
struct MarkupTag {
  qsizetype start = 0;  // where it stands in the markup's html
  QString name;
  bool closing = false;
  bool empty = false;  // <br/>, <img …/>
};

QList<MarkupTag> tagsOf(const QString& html) {
  // Only a slash before the ">" makes a tag empty; without it the tag counts as opened. The match
  // ends at the first ">", so attribute values must not hold a bare one.
  static const QRegularExpression tag(QStringLiteral(R"(<(/?)([A-Za-z][A-Za-z0-9]*)\b[^>]*?(/?)>)"));
  QList<MarkupTag> tags;
  for (auto it = tag.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    tags << MarkupTag{match.capturedStart(), match.captured(2), !match.captured(1).isEmpty(),
                      !match.captured(3).isEmpty()};
  }
  return tags;
}

// The open tags after `html`, given those open before it (outermost first, each its whole opening tag).
void followTags(const QString& html, QStringList& open) {
  for (const MarkupTag& tag : tagsOf(html)) {
    if (tag.empty) continue;
    if (tag.closing) {
      // The innermost open tag goes without a look at its name, which relies on the tags being
      // properly nested.
      if (!open.isEmpty()) open.removeLast();
    } else {
      open << html.mid(tag.start, html.indexOf(u'>', tag.start) + 1 - tag.start);
    }
  }
}

QString closingTagsOf(const QStringList& open) {
  static const QRegularExpression nameEnd(QStringLiteral("[ >/]"));
  QString html;
  // Innermost first, so the nesting holds. The name is cut out of the whole opening tag: <span
  // style="x"> gives </span>.
  for (qsizetype i = open.size() - 1; i >= 0; --i) html += QStringLiteral("</") + open[i].mid(1, open[i].indexOf(nameEnd, 1) - 1) + u'>';
  return html;
}

// Markup that stands for no text and sits where the cut is made: the tags that close what came before go with the
// front, the rest with the back.
qsizetype leadingClosingLength(const QString& html) {
  qsizetype end = 0;
  for (const MarkupTag& tag : tagsOf(html)) {
    // Stops at the first tag that opens, or that does not follow directly on the one before:
    // </b></i><b> gives 8.
    if (!tag.closing || tag.start != end) break;
    end = html.indexOf(u'>', tag.start) + 1;
  }
  return end;
}

// Pairs of start and end offsets (code spans) on either side of `at`.
QList<int> spansBefore(const QList<int>& spans, int at) {
  QList<int> out;
  for (qsizetype i = 0; i + 1 < spans.size(); i += 2) {
    // A span of 2 to 6 cut at 4 becomes 2 to 4 here, and 0 to 2 in spansFrom.
    if (spans[i] < at) out << spans[i] << std::min(spans[i + 1], at);
  }
  return out;
}
QList<int> spansFrom(const QList<int>& spans, int at) {
  QList<int> out;
  for (qsizetype i = 0; i + 1 < spans.size(); i += 2) {
    if (spans[i + 1] > at) out << std::max(spans[i], at) - at << spans[i + 1] - at;
  }
  return out;
}

// An item with a skip or a hole cannot be split, so at the cut it goes whole to the back.
bool standsHere(const InlineMarkup& item, int at) { return item.at == at && item.skip == 0 && !item.hole; }

}  // namespace

int inlineCutAt(const InlineContent& content, int at) {
  at = std::clamp(at, 0, static_cast<int>(content.plain.size()));
  // A cut strictly inside a skipped range moves to its start; one at either end of the range
  // stays.
  for (const InlineMarkup& item : content.markup()) {
    if (item.at < at && at < item.at + item.skip) return item.at;
  }
  // A surrogate pair is one character and stays whole, in the back.
  if (at > 0 && at < content.plain.size() && content.plain[at].isLowSurrogate()) --at;
  return at;
}

InlineContent inlineFront(const InlineContent& content, int at) {
  at = inlineCutAt(content, at);
  InlineExtras extras;
  QStringList open;
  int holes = 0;
  for (const InlineMarkup& item : content.markup()) {
    if (item.at > at || (item.at == at && !standsHere(item, at))) break;
    if (item.at == at) {
      const QString closing = item.html.left(leadingClosingLength(item.html));
      followTags(closing, open);
      if (!closing.isEmpty()) extras.markup << InlineMarkup{at, 0, closing};
      // Only the first item at the cut is divided; later ones at the same offset are left to the
      // back.
      break;
    }
    followTags(item.html, open);
    holes += item.hole ? 1 : 0;
    extras.markup << item;
  }
  // With <b> at 1 and </b> at 3, a cut at 2 adds </b> at 2 here, and the back starts with <b> at
  // 0.
  if (!open.isEmpty()) extras.markup << InlineMarkup{at, 0, closingTagsOf(open)};
  // Math entries pair with holes by order, so the holes passed say how many belong to the front.
  extras.math = content.math().mid(0, holes);
  extras.codeSpans = spansBefore(content.codeSpans(), at);
  for (const InlineChip& chip : content.chips()) {
    if (chip.start < at) extras.chips << InlineChip{chip.start, std::min(chip.end, at), chip.link};
  }
  InlineContent front{content.plain.left(at), content.activeMarkOffset < at ? content.activeMarkOffset : -1};
  front.setExtras(std::move(extras));
  return front;
}

InlineContent inlineBack(const InlineContent& content, int at) {
  at = inlineCutAt(content, at);
  InlineExtras extras;
  QStringList open;
  int holes = 0;
  QString reopened;
  qsizetype next = 0;
  const QList<InlineMarkup>& markup = content.markup();
  for (; next < markup.size(); ++next) {
    const InlineMarkup& item = markup[next];
    if (item.at > at || (item.at == at && !standsHere(item, at))) break;
    if (item.at == at) {
      const qsizetype closing = leadingClosingLength(item.html);
      followTags(item.html.left(closing), open);
      reopened = item.html.mid(closing);
      // The divided item is already in the reopened markup; the loop below must not add it a
      // second time.
      ++next;
      break;
    }
    followTags(item.html, open);
    holes += item.hole ? 1 : 0;
  }
  reopened.prepend(open.join(QString()));
  if (!reopened.isEmpty()) extras.markup << InlineMarkup{0, 0, reopened};
  for (; next < markup.size(); ++next) {
    InlineMarkup item = markup[next];
    item.at -= at;
    extras.markup << item;
  }
  extras.math = content.math().mid(holes);
  extras.codeSpans = spansFrom(content.codeSpans(), at);
  for (const InlineChip& chip : content.chips()) {
    if (chip.end > at) extras.chips << InlineChip{std::max(chip.start, at) - at, chip.end - at, chip.link};
  }
  InlineContent back{content.plain.mid(at), content.activeMarkOffset >= at ? content.activeMarkOffset - at : -1};
  back.setExtras(std::move(extras));
  return back;
}

InlineContent joinInline(const InlineContent& front, const InlineContent& back) {
  const int shift = static_cast<int>(front.plain.size());
  InlineExtras extras = *front.extras;
  // Tags closed and reopened at the cut stay as they are; only spans and chips are merged.
  for (InlineMarkup item : back.markup()) {
    item.at += shift;
    extras.markup << item;
  }
  extras.math << back.math();
  const QList<int>& spans = back.codeSpans();
  for (qsizetype i = 0; i + 1 < spans.size(); i += 2) {
    // A code span the cut went through is one span again.
    if (i == 0 && spans[0] == 0 && !extras.codeSpans.isEmpty() && extras.codeSpans.last() == shift) {
      // Front 2 to 4 and back 0 to 2, with a shift of 4, give 2 to 6.
      extras.codeSpans.last() = spans[1] + shift;
    } else {
      extras.codeSpans << spans[i] + shift << spans[i + 1] + shift;
    }
  }
  for (const InlineChip& chip : back.chips()) {
    // Chips that touch are merged only when their links are equal, so two different neighbours
    // stay apart.
    if (chip.start == 0 && !extras.chips.isEmpty() && extras.chips.last().end == shift &&
        extras.chips.last().link == chip.link) {
      extras.chips.last().end = chip.end + shift;
    } else {
      extras.chips << InlineChip{chip.start + shift, chip.end + shift, chip.link};
    }
  }
  // When both halves have an active mark, the front's is kept.
  InlineContent joined{front.plain + back.plain,
                       front.activeMarkOffset >= 0  ? front.activeMarkOffset
                       : back.activeMarkOffset >= 0 ? back.activeMarkOffset + shift
                                                    : -1};
  joined.setExtras(std::move(extras));
  return joined;
}

}  // namespace dorvane
