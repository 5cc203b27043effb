#pragma once

// A plain text as list rows, one a chunk (cutPlainText), for a view that draws each chunk in a text item of its
// own. Only the chunks the window reaches have rows (a WindowedRowsModel, the chunks its items): a text of megabytes
// builds a few items near what is shown, and keeps every other chunk's height (measured once drawn, estimated from
// its lines before). A text that grows changes its last row and adds rows after it; any other change cuts the
// text anew.
//
// Where two chunks meet inside a line, the second draws the last line of the first as the first's item lays it
// out (PieceJoins): every chunk starts where a line of the whole text starts, and no line ends before the text does.
#include <vector>

#include <QFont>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "common/windowed_rows_model.h"
#include "markdown/markdown_line_joins.h"
#include "markdown/plain_text_chunks.h"

namespace dorvane {

class PlainTextChunksModel : public WindowedRowsModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(int chunkCount READ chunkCount NOTIFY chunkCountChanged)
  // What the estimates of chunks not drawn are made with: the width lines wrap at, a character's average advance,
  // the height of one line.
  Q_PROPERTY(qreal layoutWidth READ layoutWidth WRITE setLayoutWidth NOTIFY layoutWidthChanged)
  Q_PROPERTY(qreal charWidth READ charWidth WRITE setCharWidth NOTIFY charWidthChanged)
  Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
  // How the chunks' items lay their text out: where a line that two chunks share falls.
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
  Q_PROPERTY(int wrapMode READ wrapMode WRITE setWrapMode NOTIFY wrapModeChanged)

 public:
  enum Role {
    ChunkTextRole = Qt::UserRole + 1,
    ChunkIndexRole,  // the chunk's position in the text (rows are the chunks the window reaches)
  };

  explicit PlainTextChunksModel(QObject* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  int chunkCount() const { return static_cast<int>(chunks_.size()); }
  const std::vector<PlainTextChunk>& chunks() const { return chunks_; }
  // What chunk `chunk`'s item draws.
  QString chunkText(int chunk) const;

  qreal layoutWidth() const { return layoutWidth_; }
  void setLayoutWidth(qreal width);
  qreal charWidth() const { return charWidth_; }
  void setCharWidth(qreal width);
  qreal lineHeight() const { return lineHeight_; }
  void setLineHeight(qreal height);
  QFont font() const { return font_; }
  void setFont(const QFont& font);
  int wrapMode() const { return wrapMode_; }
  void setWrapMode(int mode);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void textChanged();
  void chunkCountChanged();
  void layoutWidthChanged();
  void charWidthChanged();
  void lineHeightChanged();
  void fontChanged();
  void wrapModeChanged();

 private:
  // Characters a wrapped line holds; 0 while the width or the advance is not known.
  int perLine() const;
  int linesOf(const PlainTextChunk& chunk) const;
  qreal estimateOf(size_t chunk) const { return lines_[chunk] * lineHeight_; }
  // Every chunk's estimate again: its lines when `recount`, else only the line height changed.
  void estimateAgain(bool recount);
  // Chunk i goes on in the line chunk i - 1 ended in.
  bool goesOn(size_t chunk) const;
  void forgetJoinsFrom(size_t chunk);
  void forgetJoins();
  void queueJoins();
  void findJoins();
  int findJoin(size_t chunk) const;

  QString text_;
  std::vector<PlainTextChunk> chunks_;
  std::vector<int> lines_;  // each chunk's estimated lines at perLine()
  qreal layoutWidth_ = 0;
  qreal charWidth_ = 0;
  qreal lineHeight_ = 17;
  QFont font_;
  int wrapMode_ = QTextOption::WrapAnywhere;
  PieceJoins joins_;
  bool joinsQueued_ = false;
};

}  // namespace dorvane
