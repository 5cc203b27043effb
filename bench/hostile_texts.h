#pragma once

// Large and hostile texts a reply, its thinking or a tool call may hold, shared by the benchmarks that show them:
// huge tables, deep nesting, an endless code fence, megabytes of reply and thinking, many formulas.
#include <QByteArray>
#include <QString>

#include <vector>

namespace dorvane::bench {

inline QString tableRows(int rows) {
  QString text = QStringLiteral("| 序号 | 条款 | 风险 | 建议 |\n| --- | --- | :-: | --- |\n");
  for (int i = 0; i < rows; ++i) {
    text += QStringLiteral("| %1 | 第 %1 条 付款期限 | 高 | 明确**期限**与违约金 |\n").arg(i + 1);
  }
  return text;
}

inline QString wideTable(int columns) {
  QString header = QStringLiteral("|"), rule = QStringLiteral("|"), row = QStringLiteral("|");
  for (int c = 0; c < columns; ++c) {
    header += QStringLiteral(" 列%1 |").arg(c + 1);
    rule += QStringLiteral(" --- |");
    row += QStringLiteral(" 值%1 |").arg(c + 1);
  }
  return header + u'\n' + rule + u'\n' + row + u'\n' + row + u'\n';
}

inline QString nestedQuote(int depth) {
  QString text;
  for (int i = 0; i < depth; ++i) text += QStringLiteral("> ");
  return text + QStringLiteral("最深处的引用。\n");
}

inline QString nestedList(int depth) {
  QString text;
  for (int i = 0; i < depth; ++i) text += QString(i * 2, u' ') + QStringLiteral("- 第 %1 层\n").arg(i + 1);
  return text;
}

// A list nested `depth` deep by indentation alone: "  " × i, then "- level i".
inline QString indentedLevels(int depth) {
  QString text;
  for (int i = 0; i < depth; ++i) text += QString(i * 2, u' ') + QStringLiteral("- level %1\n").arg(i);
  return text;
}

// A list nested `depth` deep on one line: "- " × depth, then its text.
inline QString markerRun(int depth) { return QStringLiteral("- ").repeated(depth) + QStringLiteral("the deepest item\n"); }

// One line of `length` characters without a space.
inline QString unbrokenLine(qsizetype length) {
  const QString unit = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
  return unit.repeated(length / unit.size() + 1).left(length);
}

// `count` paragraphs of 1,000 characters, each one clause repeated.
inline QString plainParagraphs(int count) {
  const QString clause = QStringLiteral("The lessee shall pay the rent in full on the first day of each month. ");
  const QString piece = clause.repeated(1000 / clause.size() + 1).left(1000);
  QString text;
  text.reserve(count * (piece.size() + 2));
  for (int i = 0; i < count; ++i) text += piece + QStringLiteral("\n\n");
  return text;
}

inline QString ordinaryReply(qsizetype size) {
  const QString piece = QString::fromUtf8(
      "## 分析\n\n"
      "根据合同第 7.2 条和《民法典》第 563 条，承租人逾期支付租金，经催告后在合理期限内仍未支付的，"
      "出租人可以解除合同。本案中，我方于 2025 年 3 月 1 日发出催款函，对方于 3 月 3 日签收。\n\n"
      "| 事项 | 日期 | 证据 |\n| --- | --- | --- |\n"
      "| 催款函发出 | 2025-03-01 | 快递单 |\n| 对方签收 | 2025-03-03 | 签收记录 |\n\n"
      "```python\ndef penalty(amount, days, rate=0.0005):\n    return round(amount * days * rate, 2)\n```\n\n"
      "1. 解除通知应以书面形式送达；\n2. 违约金不宜超过实际损失的 30%；\n\n> 注意：以最终签署文本为准。\n\n");
  QString text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

inline QString openFence(int lines) {
  QString text = QStringLiteral("```python\n");
  for (int i = 0; i < lines; ++i) text += QStringLiteral("x_%1 = compute(%1)  # 第 %1 行\n").arg(i);
  return text;
}

inline QString emphasisMarkers(int markers) {
  QString text;
  for (int i = 0; i < markers / 2; ++i) text += QStringLiteral("*a_");
  return text;
}

// About `bytes` of thinking in UTF-8.
inline QString thinkingText(qsizetype bytes) {
  const QString piece = QString::fromUtf8(
      "用户想知道合同第 7.2 条约定的违约金是否过高。先看约定：逾期每日按未付金额的千分之五计算，折合年利率约 182.5%。"
      "再对照《民法典》第 585 条：约定的违约金过分高于造成的损失的，人民法院或者仲裁机构可以根据当事人的请求予以适当减少。"
      "司法实践中一般以超过实际损失的 30% 为过分高于的标准。\n"
      "Next, check whether the lessee already asked for a reduction in writing, and whether the loss can be shown "
      "with the bank statements attached to the file.\n\n");
  const qsizetype size = bytes * piece.size() / piece.toUtf8().size();
  QString text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

// A Read result as large as one may be: the engine refuses a whole file whose numbered lines pass 100,000 bytes
// (a 5 MB file is read in ranges), so a range of numbered lines ("%6d\t<line>") just under that budget.
inline QString readResult() {
  QByteArray text;
  for (int line = 1;; ++line) {
    const QByteArray next = QByteArray::number(line).rightJustified(6, ' ') + '\t' +
                            QByteArray("第 ") + QByteArray::number(line) + " 条 承租人应当按照约定的期限支付租金。";
    if (text.size() + 1 + next.size() > 100000) break;
    if (!text.isEmpty()) text += '\n';
    text += next;
  }
  return QString::fromUtf8(text);
}

// A command that printed 200 MB and failed: the engine keeps the first 64 MiB of its output, adds a note, and
// reports it as the call's error whole (a successful command's long output is kept in a file, with a 2 KB preview).
inline QString failedCommandOutput() {
  constexpr qsizetype kKept = 64LL * 1024 * 1024;
  const QString line = QStringLiteral("2026-01-05 09:00:00 INFO worker-3 processed record batch 1234567 in 12 ms\n");
  QString text = QStringLiteral("Error: Command exited 1: ");
  text.reserve(kKept + 200);
  while (text.size() + line.size() <= kKept) text += line;
  text += QStringLiteral("\n[Output truncated: only the first 67108864 bytes of each stream were kept]");
  return text;
}

// One formula of formulas(): its TeX and whether it is a display formula.
struct BenchFormula {
  QString tex;
  bool display = false;
};

// `count` formulas, each in a paragraph of its own, no two alike: inline ones in a sentence, every tenth a display
// formula.
inline std::vector<BenchFormula> formulaList(int count) {
  std::vector<BenchFormula> list;
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 9) {
      list.push_back({QStringLiteral("\\sum_{k=1}^{%1} \\frac{k^2}{%1 + k} = S_{%1}").arg(i + 1), true});
    } else {
      list.push_back({QStringLiteral("v_{%1} = \\frac{%1 \\cdot r}{1 + d_{%1}}").arg(i + 1), false});
    }
  }
  return list;
}

inline QString formulas(int count) {
  QString text;
  int i = 0;
  for (const BenchFormula& formula : formulaList(count)) {
    ++i;
    text += formula.display ? QStringLiteral("$$%1$$\n\n").arg(formula.tex)
                            : QStringLiteral("第 %1 项：违约金 $%2$ 元。\n\n").arg(i).arg(formula.tex);
  }
  return text;
}

}  // namespace dorvane::bench
