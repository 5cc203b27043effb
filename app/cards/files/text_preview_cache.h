#pragma once

// The texts of previewed files, read off the GUI thread once per file and kept by path, size and modification
// time: showing a file again reads nothing until it changes. Reading is strict UTF-8; a file that is not valid
// UTF-8, or cannot be read, gives an error instead of a text.
#include <memory>
#include <optional>
#include <unordered_map>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

struct TextPreviewContent {
  // The text cut at line ends into blocks of about kTextPreviewBlockChars characters, for a list to draw lazily.
  QStringList blocks;
  // Why the file cannot be shown as text; the blocks are empty then.
  std::optional<QString> error;
};
using TextPreviewContentPtr = std::shared_ptr<const TextPreviewContent>;

inline constexpr int kTextPreviewBlockChars = 4096;

// Reads `path` as strict UTF-8 and cuts it into blocks; runs on any thread.
TextPreviewContent readTextPreview(const QString& path);
// Cuts `text` into blocks of about `blockChars` UTF-16 units, at line ends where there are any (never inside a
// surrogate pair).
QStringList splitTextPreviewBlocks(const QString& text, int blockChars = kTextPreviewBlockChars);

class TextPreviewCache : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The file's content: from the cache while its size and modification time are unchanged, otherwise read on a
  // worker thread; callers asking while it is read share that one read.
  QCoro::Task<TextPreviewContentPtr> load(QString path);
  // What the cache holds for `path` while the file is unchanged; nothing otherwise.
  TextPreviewContentPtr cached(const QString& path) const;
  // How many files have been read (tests and benchmarks).
  int reads() const { return reads_; }

 private:
  struct Stamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    TextPreviewContentPtr content;
  };
  static Stamp stampOf(const QString& path);

  struct Reading {
    Stamp stamp;
    QFuture<TextPreviewContentPtr> future;
    int serial = 0;
  };

  std::unordered_map<QString, Entry> entries_;
  std::unordered_map<QString, Reading> reading_;
  int reads_ = 0;
};

}  // namespace dorvane
