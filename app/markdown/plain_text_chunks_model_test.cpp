#include "markdown/plain_text_chunks_model.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/row_signal_log.h"

namespace dorvane {
namespace {

using testing::RowSignalLog;

QString chunkModelLines(int from, int count) {
  QString text;
  for (int i = from; i < from + count; ++i) text += QStringLiteral("%1\tline %1 of the output\n").arg(i, 6);
  return text;
}

// A model whose window shows everything: every chunk has a row.
void showAll(PlainTextChunksModel& model) {
  model.setWindowTop(-WindowedRowsModel::kUnbounded);
  model.setWindowBottom(WindowedRowsModel::kUnbounded);
}

QStringList rowTexts(const PlainTextChunksModel& model) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row) {
    texts << model.data(model.index(row), PlainTextChunksModel::ChunkTextRole).toString();
  }
  return texts;
}

// Whatever path the text took, the chunks are those of the text cut whole, and each row shows its chunk's text.
void expectCutWhole(const PlainTextChunksModel& model) {
  EXPECT_EQ(model.chunks(), cutPlainText(model.text()));
  for (int row = 0; row < model.rowCount(); ++row) {
    const int chunk = model.data(model.index(row), PlainTextChunksModel::ChunkIndexRole).toInt();
    const PlainTextChunk& p = model.chunks()[static_cast<size_t>(chunk)];
    EXPECT_EQ(model.data(model.index(row), PlainTextChunksModel::ChunkTextRole).toString(),
              model.text().sliced(p.start, p.length()));
  }
}

TEST(PlainTextChunksModelTest, AGrowingTextChangesItsLastRowAndAddsRowsAfterIt) {
  PlainTextChunksModel model;
  showAll(model);
  RowSignalLog log(model);
  const QString text = chunkModelLines(1, 600);  // about 29 characters a line: chunks of about 140 lines
  model.setText(text.first(100));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"change 0-0"}));
  model.setText(text.first(9000));  // into a second and a third chunk
  EXPECT_EQ(log.take(), (std::vector<std::string>{"change 0-0", "insert 1-2"}));
  expectCutWhole(model);
  model.setText(text.first(9001));  // one character more: the last chunk only
  EXPECT_EQ(log.take(), (std::vector<std::string>{"change 2-2"}));
  model.setText(text);
  expectCutWhole(model);
  EXPECT_EQ(rowTexts(model).join(u'\n'), text);  // the chunks meet at line breaks; the last keeps the final one
}

TEST(PlainTextChunksModelTest, ATextThatDoesNotContinueTheLastIsCutAnew) {
  PlainTextChunksModel model;
  showAll(model);
  model.setText(chunkModelLines(1, 600));
  RowSignalLog log(model);
  // A change inside a settled chunk, a shorter text, another text: all the rows go and the new ones come.
  for (const QString& next : {QString(chunkModelLines(1, 600)).replace(10, 1, u'X'), chunkModelLines(1, 300),
                              QStringLiteral("完全不同的文本")}) {
    model.setText(next);
    const std::vector<std::string> seen = log.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().rfind("remove 0-", 0), 0u) << seen.front();
    expectCutWhole(model);
    EXPECT_EQ(rowTexts(model).join(u'\n'), next);
  }
}

// A text of megabytes has rows only for the chunks its window reaches, and the height of all of them.
TEST(PlainTextChunksModelTest, OnlyTheChunksTheWindowReachesHaveRows) {
  PlainTextChunksModel model;
  model.setLayoutWidth(700);
  model.setCharWidth(7);  // 100 characters a line
  model.setLineHeight(17.4);
  QString text;
  while (text.size() < 5'000'000) text += chunkModelLines(text.size(), 1000);
  model.setText(text);
  const int lines = static_cast<int>(text.count(u'\n')) + 1;  // no line here wraps
  EXPECT_NEAR(model.contentHeight(), lines * 17.4, 0.01);
  EXPECT_GT(model.chunkCount(), 1000);
  const qreal middle = model.contentHeight() / 2;
  model.setWindowTop(middle - 260);
  model.setWindowBottom(middle + 520);
  EXPECT_GE(model.rowCount(), 1);
  EXPECT_LE(model.rowCount(), 3);
  // A chunk drawn taller than estimated moves the rows below it, not the chunks' count.
  const int first = model.itemOfRow(0);
  model.setItemHeight(first, model.heightOf(first) + 100);
  EXPECT_NEAR(model.contentHeight(), lines * 17.4 + 100, 0.01);
}

TEST(PlainTextChunksModelTest, EstimatesFollowTheWidthAndLineHeight) {
  PlainTextChunksModel model;
  model.setText(QString(250, u'x') + QStringLiteral("\nshort"));
  EXPECT_DOUBLE_EQ(model.contentHeight(), 2 * 17);  // the width not known yet: a line each
  model.setLayoutWidth(1000);
  model.setCharWidth(10);  // 100 characters a line: 3 + 1 lines
  EXPECT_DOUBLE_EQ(model.contentHeight(), 4 * 17);
  model.setLineHeight(20);
  EXPECT_DOUBLE_EQ(model.contentHeight(), 4 * 20);
}

}  // namespace
}  // namespace dorvane
