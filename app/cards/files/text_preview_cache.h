#pragma once

// The texts of previewed files, read off the GUI thread once per file and kept by path, size and modification
// time: showing a file again reads nothing until it changes. Reading is strict UTF-8; a file that is not valid
// UTF-8, or cannot be read, gives an error instead of a text. Only a file's head is read, and the cache keeps a
// bounded amount of text, letting the files shown least recently go first.
#include <list>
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
  // The file goes on beyond what was read: the blocks hold its head only.
  bool truncated = false;
  // Why the file cannot be shown as text; the blocks are empty then.
  std::optional<QString> error;
};
using TextPreviewContentPtr = std::shared_ptr<const TextPreviewContent>;

inline constexpr int kTextPreviewBlockChars = 4096;
// The head of a file a preview reads. Holds any text document a person wrote whole (a thousand pages of Chinese
// are about 3 MiB of UTF-8), while a log or table of gigabytes costs at most 16 MiB of text in memory.
inline constexpr qint64 kTextPreviewMaxBytes = 8 * 1024 * 1024;
// The text the cache keeps, in bytes of UTF-16: four of the largest heads, or dozens of ordinary documents, so
// switching between the opened tabs reads nothing again.
inline constexpr qint64 kTextPreviewCacheBytes = 64 * 1024 * 1024;

// Reads the first `maxBytes` of `path` as strict UTF-8 (a character the cut splits is left out) and cuts it into
// blocks; runs on any thread.
TextPreviewContent readTextPreview(const QString& path, qint64 maxBytes = kTextPreviewMaxBytes);
// What a preview says under a head that is not the whole file.
QString textPreviewCutNotice(qint64 maxBytes = kTextPreviewMaxBytes);
// Cuts `text` into blocks of about `blockChars` UTF-16 units, at line ends where there are any (never inside a
// surrogate pair).
QStringList splitTextPreviewBlocks(const QString& text, int blockChars = kTextPreviewBlockChars);

class TextPreviewCache : public QObject {
  Q_OBJECT

 public:
  // Keeps at most `budgetBytes` of text (counted as UTF-16, with a little for each file); a file's head larger
  // than that is shown but not kept. Each read takes at most `maxBytes` of a file.
  explicit TextPreviewCache(qint64 budgetBytes = kTextPreviewCacheBytes, qint64 maxBytes = kTextPreviewMaxBytes,
                            QObject* parent = nullptr);
  ~TextPreviewCache() override;

  // The file's content: from the cache while its size and modification time are unchanged, otherwise read on a
  // worker thread; callers asking while it is read share that one read.
  QCoro::Task<TextPreviewContentPtr> load(QString path);
  // What the cache holds for `path` while the file is unchanged (then it counts as just used); nothing otherwise.
  TextPreviewContentPtr cached(const QString& path);
  // How many files have been read (tests and benchmarks).
  int reads() const { return reads_; }
  qint64 maxBytes() const { return maxBytes_; }
  // What the kept texts cost, as counted against the budget, and how many files are kept.
  qint64 heldBytes() const { return heldBytes_; }
  int heldFiles() const { return static_cast<int>(entries_.size()); }

 private:
  struct Stamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    TextPreviewContentPtr content;
    qint64 cost = 0;
    std::list<QString>::iterator used;  // its place in used_
  };
  static Stamp stampOf(const QString& path);
  void keep(const QString& path, Stamp stamp, TextPreviewContentPtr content);
  void forget(const QString& path);

  struct Reading {
    Stamp stamp;
    QFuture<TextPreviewContentPtr> future;
    int serial = 0;
  };

  const qint64 budgetBytes_;
  const qint64 maxBytes_;
  std::unordered_map<QString, Entry> entries_;
  // The kept paths, the one used last first.
  std::list<QString> used_;
  qint64 heldBytes_ = 0;
  std::unordered_map<QString, Reading> reading_;
  int reads_ = 0;
};

}  // namespace dorvane
