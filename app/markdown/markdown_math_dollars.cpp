#include "markdown/markdown_math_dollars.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <QChar>
#include <QString>

#include "markdown/markdown_reader.h"

namespace dorvane {
namespace {

// A run of dollar signs md4c reads as one mark ("$" or "$$"; three or more are text to it).
struct DollarRun {
  qsizetype at;
  int length;
  int scope;  // runs pair only within one scope: a block's inline text, or a link's or picture's text
  bool escape = false;
};

// The dollar signs of a text as md4c reads it with formulas off: the runs of its ordinary text, which the rule
// pairs, and those of link and picture addresses, which md4c would pair as well but which belong to the address.
// Code, autolinks and entities hold none md4c would take for a delimiter.
class DollarScan {
 public:
  explicit DollarScan(const QByteArray& utf8) : base_(utf8.constData()), size_(utf8.size()) {}

  void read() {
    MD_PARSER parser{};
    parser.flags = kMarkdownParserFlags & ~MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* self) { return static_cast<DollarScan*>(self)->newScope(); };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void* self) { return static_cast<DollarScan*>(self)->newScope(); };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
      return static_cast<DollarScan*>(self)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
      return static_cast<DollarScan*>(self)->leaveSpan(type);
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
      return static_cast<DollarScan*>(self)->text(type, text, size);
    };
    md_parse(base_, static_cast<MD_SIZE>(size_), &parser, this);
  }

  std::vector<DollarRun>& runs() { return runs_; }
  const std::vector<qsizetype>& addressDollars() const { return addressDollars_; }

 private:
  // A link or picture being read: where its address stands and the dollar signs of its address and title.
  struct OpenLink {
    const char* addressBegin;
    const char* addressEnd;
    std::vector<qsizetype> dollars;
    bool autolink = false;
  };

  int newScope() {
    ++scope_;
    return 0;
  }

  bool inDocument(const char* text, size_t size) const { return text >= base_ && text + size <= base_ + size_; }

  template <typename Visit>
  void forEachDollar(const char* text, size_t size, Visit visit) const {
    for (const char* p = static_cast<const char*>(std::memchr(text, '$', size)); p != nullptr;
         p = static_cast<const char*>(std::memchr(p + 1, '$', static_cast<size_t>(text + size - (p + 1))))) {
      if (!escaped(p - base_)) visit(p - base_);
    }
  }

  int enterSpan(MD_SPANTYPE type, void* detail) {
    if (type != MD_SPAN_A && type != MD_SPAN_IMG) return 0;
    const MD_ATTRIBUTE& address = type == MD_SPAN_A ? static_cast<const MD_SPAN_A_DETAIL*>(detail)->href
                                                    : static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src;
    const MD_ATTRIBUTE& title = type == MD_SPAN_A ? static_cast<const MD_SPAN_A_DETAIL*>(detail)->title
                                                  : static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->title;
    OpenLink link{address.text, address.text != nullptr ? address.text + address.size : nullptr, {}};
    // Attributes md4c had to rewrite (escapes, entities) live in its own storage and are left as they are.
    for (const MD_ATTRIBUTE* attribute : {&address, &title}) {
      if (attribute->text == nullptr || !inDocument(attribute->text, attribute->size)) continue;
      forEachDollar(attribute->text, attribute->size, [&link](qsizetype at) { link.dollars.push_back(at); });
    }
    links_.push_back(std::move(link));
    return newScope();
  }

  int leaveSpan(MD_SPANTYPE type) {
    if (type != MD_SPAN_A && type != MD_SPAN_IMG) return 0;
    if (!links_.empty()) {
      // An autolink's address is its text, where a backslash would stay; any other address reads it as an escape.
      OpenLink& link = links_.back();
      if (!link.autolink) addressDollars_.insert(addressDollars_.end(), link.dollars.begin(), link.dollars.end());
      links_.pop_back();
    }
    return newScope();
  }

  int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    // Only text that points into the document (md4c writes some characters from its own storage).
    if (type != MD_TEXT_NORMAL || !inDocument(text, size)) return 0;
    if (!links_.empty() && links_.back().addressBegin != nullptr && text >= links_.back().addressBegin &&
        text < links_.back().addressEnd) {
      links_.back().autolink = true;
      return 0;
    }
    forEachDollar(text, size, [this](qsizetype at) { add(at); });
    return 0;
  }

  void add(qsizetype at) {
    if (!runs_.empty()) {
      DollarRun& last = runs_.back();
      if (last.scope == scope_ && last.at + last.length == at) {
        ++last.length;
        return;
      }
    }
    runs_.push_back({at, 1, scope_});
  }

  // After an odd number of backslashes.
  bool escaped(qsizetype at) const {
    qsizetype backslashes = 0;
    while (at - backslashes > 0 && base_[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
  }

  const char* base_;
  qsizetype size_;
  int scope_ = 0;
  std::vector<OpenLink> links_;
  std::vector<DollarRun> runs_;
  std::vector<qsizetype> addressDollars_;
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The characters a search puts around its matches (U+E000 to U+E003): nothing a reader sees, so a dollar sign's
// neighbours are read past them.
bool isSearchMark(char32_t c) { return c >= 0xE000 && c <= 0xE003; }

// The character that ends just before byte `at`, past search marks; none (0) at the start.
char32_t characterBefore(const QByteArray& utf8, qsizetype at) {
  while (at > 0) {
    qsizetype begin = at - 1;
    while (begin > 0 && at - begin < 4 && isContinuationByte(utf8[begin])) --begin;
    const char32_t c = QString::fromUtf8(utf8.constData() + begin, at - begin).toUcs4().value(0);
    if (!isSearchMark(c)) return c;
    at = begin;
  }
  return 0;
}

// The character that starts at byte `at`, past search marks; none (0) at the end.
char32_t characterAt(const QByteArray& utf8, qsizetype at) {
  while (at < utf8.size()) {
    qsizetype end = at + 1;
    while (end < utf8.size() && end - at < 4 && isContinuationByte(utf8[end])) ++end;
    const char32_t c = QString::fromUtf8(utf8.constData() + at, end - at).toUcs4().value(0);
    if (!isSearchMark(c)) return c;
    at = end;
  }
  return 0;
}

bool isBlank(char32_t c) { return c == 0 || QChar::isSpace(c); }

bool canOpen(const QByteArray& utf8, const DollarRun& run) { return !isBlank(characterAt(utf8, run.at + run.length)); }

bool canClose(const QByteArray& utf8, const DollarRun& run) {
  const char32_t after = characterAt(utf8, run.at + run.length);
  return !isBlank(characterBefore(utf8, run.at)) && !(after >= U'0' && after <= U'9');
}

// Marks the runs that must not delimit a formula. md4c lets a mark of the other length end an open formula, so
// nothing between a pair stays a mark.
void pairRuns(const QByteArray& utf8, std::vector<DollarRun>& runs) {
  const size_t count = runs.size();
  size_t i = 0;
  while (i < count) {
    DollarRun& run = runs[i];
    if (run.length > 2) {
      ++i;  // text to md4c as well
      continue;
    }
    if (run.length == 2) {
      // $$ takes the next $$ of its scope; a single dollar sign between is the formula's own character.
      size_t close = i + 1;
      while (close < count && runs[close].scope == run.scope && runs[close].length != 2) ++close;
      if (close < count && runs[close].scope == run.scope) {
        for (size_t inner = i + 1; inner < close; ++inner) runs[inner].escape = runs[inner].length == 1;
        i = close + 1;
      } else {
        run.escape = true;
        ++i;
      }
      continue;
    }
    const bool closed = i + 1 < count && runs[i + 1].scope == run.scope && runs[i + 1].length == 1 &&
                        canOpen(utf8, run) && canClose(utf8, runs[i + 1]);
    if (closed) {
      i += 2;
    } else {
      // An ordinary character; the next dollar sign may still open a formula of its own.
      run.escape = true;
      ++i;
    }
  }
}

}  // namespace

QByteArray escapeNonMathDollars(const QByteArray& utf8) {
  if (!utf8.contains('$')) return utf8;
  DollarScan scan(utf8);
  scan.read();
  pairRuns(utf8, scan.runs());
  std::vector<qsizetype> escapes = scan.addressDollars();
  for (const DollarRun& run : scan.runs()) {
    for (int k = 0; run.escape && k < run.length; ++k) escapes.push_back(run.at + k);
  }
  if (escapes.empty()) return utf8;
  std::sort(escapes.begin(), escapes.end());
  QByteArray out;
  out.reserve(utf8.size() + static_cast<qsizetype>(escapes.size()));
  qsizetype copied = 0;
  for (const qsizetype at : escapes) {
    out.append(utf8.constData() + copied, at - copied);
    out.append('\\');
    copied = at;
  }
  out.append(utf8.constData() + copied, utf8.size() - copied);
  return out;
}

}  // namespace dorvane
