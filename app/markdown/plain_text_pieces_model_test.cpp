#include "markdown/plain_text_pieces_model.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/row_signal_log.h"

namespace dorvane {
namespace {

using testing::RowSignalLog;

QString pieceModelLines(int from, int count) {
  QString text;
  for (int i = from; i < from + count; ++i) text += QStringLiteral("%1\tline %1 of the output\n").arg(i, 6);
  return text;
}

// A model whose window shows everything: every piece has a row.
void showAll(PlainTextPiecesModel& model) {
  model.setWindowTop(-WindowedRowsModel::kUnbounded);
  model.setWindowBottom(WindowedRowsModel::kUnbounded);
}

QStringList rowTexts(const PlainTextPiecesModel& model) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row) {
    texts << model.data(model.index(row), PlainTextPiecesModel::PieceTextRole).toString();
  }
  return texts;
}

// Whatever path the text took, the pieces are those of the text cut whole, and each row shows its piece's text.
void expectCutWhole(const PlainTextPiecesModel& model) {
  EXPECT_EQ(model.pieces(), cutPlainText(model.text()));
  for (int row = 0; row < model.rowCount(); ++row) {
    const int piece = model.data(model.index(row), PlainTextPiecesModel::PieceIndexRole).toInt();
    const PlainTextPiece& p = model.pieces()[static_cast<size_t>(piece)];
    EXPECT_EQ(model.data(model.index(row), PlainTextPiecesModel::PieceTextRole).toString(),
              model.text().sliced(p.start, p.length()));
  }
}

TEST(PlainTextPiecesModelTest, AGrowingTextChangesItsLastRowAndAddsRowsAfterIt) {
  PlainTextPiecesModel model;
  showAll(model);
  RowSignalLog log(model);
  const QString text = pieceModelLines(1, 600);  // about 29 characters a line: pieces of about 140 lines
  model.setText(text.first(100));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"change 0-0"}));
  model.setText(text.first(9000));  // into a second and a third piece
  EXPECT_EQ(log.take(), (std::vector<std::string>{"change 0-0", "insert 1-2"}));
  expectCutWhole(model);
  model.setText(text.first(9001));  // one character more: the last piece only
  EXPECT_EQ(log.take(), (std::vector<std::string>{"change 2-2"}));
  model.setText(text);
  expectCutWhole(model);
  EXPECT_EQ(rowTexts(model).join(u'\n'), text);  // the pieces meet at line breaks; the last keeps the final one
}

TEST(PlainTextPiecesModelTest, ATextThatDoesNotContinueTheLastIsCutAnew) {
  PlainTextPiecesModel model;
  showAll(model);
  model.setText(pieceModelLines(1, 600));
  RowSignalLog log(model);
  // A change inside a settled piece, a shorter text, another text: all the rows go and the new ones come.
  for (const QString& next : {QString(pieceModelLines(1, 600)).replace(10, 1, u'X'), pieceModelLines(1, 300),
                              QStringLiteral("完全不同的文本")}) {
    model.setText(next);
    const std::vector<std::string> seen = log.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().rfind("remove 0-", 0), 0u) << seen.front();
    expectCutWhole(model);
    EXPECT_EQ(rowTexts(model).join(u'\n'), next);
  }
}

// A text of megabytes has rows only for the pieces its window reaches, and the height of all of them.
TEST(PlainTextPiecesModelTest, OnlyThePiecesTheWindowReachesHaveRows) {
  PlainTextPiecesModel model;
  model.setLayoutWidth(700);
  model.setCharWidth(7);  // 100 characters a line
  model.setLineHeight(17.4);
  QString text;
  while (text.size() < 5'000'000) text += pieceModelLines(text.size(), 1000);
  model.setText(text);
  const int lines = static_cast<int>(text.count(u'\n')) + 1;  // no line here wraps
  EXPECT_NEAR(model.contentHeight(), lines * 17.4, 0.01);
  EXPECT_GT(model.pieceCount(), 1000);
  const qreal middle = model.contentHeight() / 2;
  model.setWindowTop(middle - 260);
  model.setWindowBottom(middle + 520);
  EXPECT_GE(model.rowCount(), 1);
  EXPECT_LE(model.rowCount(), 3);
  // A piece drawn taller than estimated moves the rows below it, not the pieces' count.
  const int first = model.itemOfRow(0);
  model.setItemHeight(first, model.heightOf(first) + 100);
  EXPECT_NEAR(model.contentHeight(), lines * 17.4 + 100, 0.01);
}

TEST(PlainTextPiecesModelTest, EstimatesFollowTheWidthAndLineHeight) {
  PlainTextPiecesModel model;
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
