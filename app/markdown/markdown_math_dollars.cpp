#include "markdown/markdown_math_dollars.h"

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

// The dollar signs of ordinary text, as md4c reports it with formulas off: what is left out (code, link
// addresses, autolinks, entities) is not read for formulas either.
class DollarScan {
 public:
  explicit DollarScan(const QByteArray& utf8) : base_(utf8.constData()), size_(utf8.size()) {}

  std::vector<DollarRun> runs() {
    MD_PARSER parser{};
    parser.flags = kMarkdownParserFlags & ~MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* self) { return static_cast<DollarScan*>(self)->newScope(); };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void* self) { return static_cast<DollarScan*>(self)->newScope(); };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
      return static_cast<DollarScan*>(self)->span(type, detail, true);
    };
    parser.leave_span = [](MD_SPANTYPE type, void* detail, void* self) {
      return static_cast<DollarScan*>(self)->span(type, detail, false);
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
      return static_cast<DollarScan*>(self)->text(type, text, size);
    };
    md_parse(base_, static_cast<MD_SIZE>(size_), &parser, this);
    return std::move(runs_);
  }

 private:
  int newScope() {
    ++scope_;
    return 0;
  }

  int span(MD_SPANTYPE type, void* detail, bool enter) {
    if (type != MD_SPAN_A && type != MD_SPAN_IMG) return 0;
    if (type == MD_SPAN_A) {
      // An autolink's address is its text: md4c reads no formula there, and a backslash would become part of it.
      const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
      autolinkBegin_ = enter ? a->href.text : nullptr;
      autolinkEnd_ = enter && a->href.text != nullptr ? a->href.text + a->href.size : nullptr;
    }
    return newScope();
  }

  int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    if (type != MD_TEXT_NORMAL) return 0;
    // Only text that points into the document (md4c writes some characters from its own storage).
    if (text < base_ || text + size > base_ + size_) return 0;
    if (autolinkBegin_ != nullptr && text >= autolinkBegin_ && text < autolinkEnd_) return 0;
    const qsizetype from = text - base_;
    for (const char* p = static_cast<const char*>(std::memchr(text, '$', size)); p != nullptr;
         p = static_cast<const char*>(std::memchr(p + 1, '$', static_cast<size_t>(text + size - (p + 1))))) {
      add(from + (p - text));
    }
    return 0;
  }

  void add(qsizetype at) {
    if (escaped(at)) return;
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
  const char* autolinkBegin_ = nullptr;
  const char* autolinkEnd_ = nullptr;
  std::vector<DollarRun> runs_;
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character that ends just before byte `at`; none (0) at the start.
char32_t characterBefore(const QByteArray& utf8, qsizetype at) {
  qsizetype begin = at;
  while (begin > 0 && at - begin < 4) {
    --begin;
    if (!isContinuationByte(utf8[begin])) break;
  }
  if (begin == at) return 0;
  const QString decoded = QString::fromUtf8(utf8.constData() + begin, at - begin);
  return decoded.isEmpty() ? 0 : decoded.toUcs4().value(0);
}

// The character that starts at byte `at`; none (0) at the end.
char32_t characterAt(const QByteArray& utf8, qsizetype at) {
  if (at >= utf8.size()) return 0;
  qsizetype end = at + 1;
  while (end < utf8.size() && end - at < 4 && isContinuationByte(utf8[end])) ++end;
  const QString decoded = QString::fromUtf8(utf8.constData() + at, end - at);
  return decoded.isEmpty() ? 0 : decoded.toUcs4().value(0);
}

bool isBlank(char32_t c) { return c == 0 || QChar::isSpace(c); }

bool canOpen(const QByteArray& utf8, const DollarRun& run) { return !isBlank(characterAt(utf8, run.at + run.length)); }

bool canClose(const QByteArray& utf8, const DollarRun& run) {
  const char32_t after = characterAt(utf8, run.at + run.length);
  return !isBlank(characterBefore(utf8, run.at)) && !(after >= U'0' && after <= U'9');
}

// Marks the runs that must not delimit a formula.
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
      // $$ takes the next $$ of its scope; what lies between is the formula's, as md4c reads it.
      size_t close = i + 1;
      while (close < count && runs[close].scope == run.scope && runs[close].length != 2) ++close;
      if (close < count && runs[close].scope == run.scope) {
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
  std::vector<DollarRun> runs = DollarScan(utf8).runs();
  pairRuns(utf8, runs);
  qsizetype escapes = 0;
  for (const DollarRun& run : runs) escapes += run.escape ? run.length : 0;
  if (escapes == 0) return utf8;
  QByteArray out;
  out.reserve(utf8.size() + escapes);
  qsizetype copied = 0;
  for (const DollarRun& run : runs) {
    if (!run.escape) continue;
    out.append(utf8.constData() + copied, run.at - copied);
    for (int k = 0; k < run.length; ++k) out.append("\\$", 2);
    copied = run.at + run.length;
  }
  out.append(utf8.constData() + copied, utf8.size() - copied);
  return out;
}

}  // namespace dorvane
