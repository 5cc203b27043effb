#include "cards/files/text_preview_cache.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace dorvane {

QStringList splitTextPreviewBlocks(const QString& text, int blockChars) {
  QStringList blocks;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = std::min(text.size(), start + blockChars);
    if (end < text.size()) {
      // Prefer the last line end inside the block; else cut where it is, but not between a surrogate pair.
      const qsizetype newline = text.lastIndexOf(u'\n', end - 1);
      if (newline >= start) {
        end = newline + 1;
      } else if (text.at(end).isLowSurrogate()) {
        --end;
      }
    }
    QString block = text.mid(start, end - start);
    // A block's last line end would show as an empty line under it.
    if (block.endsWith(u'\n')) block.chop(1);
    blocks.push_back(std::move(block));
    start = end;
  }
  return blocks;
}

namespace {

// What a kept file costs besides its text: the cache's nodes for it and the content's record.
constexpr qint64 kTextPreviewEntryOverhead = 256;
// Read at a time, so a small file costs no buffer of the head's whole size.
constexpr qint64 kTextPreviewReadChunk = 64 * 1024;

// The length of `bytes` without the UTF-8 sequence its end cuts short, if any.
qsizetype completeUtf8Length(QByteArrayView bytes) {
  const qsizetype size = bytes.size();
  // A sequence is at most four bytes long, so its lead byte is among the last four.
  for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
    const auto byte = static_cast<unsigned char>(bytes.at(i));
    if ((byte & 0xC0) == 0x80) continue;
    const qsizetype length = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    return i + length > size ? i : size;
  }
  return size;
}

qint64 textPreviewCost(const QString& path, const TextPreviewContent& content) {
  qint64 cost = kTextPreviewEntryOverhead + path.size() * qint64(sizeof(QChar));
  for (const QString& block : content.blocks) cost += block.size() * qint64(sizeof(QChar));
  if (content.error) cost += content.error->size() * qint64(sizeof(QChar));
  return cost;
}

}  // namespace

QString textPreviewCutNotice(qint64 maxBytes) {
  return QStringLiteral("文件较大，仅预览前 %1 MB 内容").arg(maxBytes / (1024 * 1024));
}

TextPreviewContent readTextPreview(const QString& path, qint64 maxBytes) {
  TextPreviewContent content;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    content.error = file.errorString() + QStringLiteral(": ") + path;
    return content;
  }
  // One byte beyond the head tells whether the file goes on.
  const qint64 wanted = maxBytes + 1;
  QByteArray bytes;
  bytes.reserve(std::min(wanted, std::max<qint64>(file.size(), 0) + 1));
  while (bytes.size() < wanted) {
    const QByteArray chunk = file.read(std::min(kTextPreviewReadChunk, wanted - bytes.size()));
    if (chunk.isEmpty()) break;
    bytes += chunk;
  }
  if (file.error() != QFileDevice::NoError) {
    content.error = file.errorString() + QStringLiteral(": ") + path;
    return content;
  }
  QByteArrayView head(bytes);
  if (head.size() > maxBytes) {
    content.truncated = true;
    head = head.first(maxBytes);
    head = head.first(completeUtf8Length(head));
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(head);
  if (decoder.hasError()) {
    content.truncated = false;
    content.error = QStringLiteral("Invalid UTF-8 data: ") + path;
    return content;
  }
  content.blocks = splitTextPreviewBlocks(text);
  return content;
}

TextPreviewCache::TextPreviewCache(qint64 budgetBytes, qint64 maxBytes, QObject* parent)
    : QObject(parent), budgetBytes_(budgetBytes), maxBytes_(maxBytes) {}

TextPreviewCache::~TextPreviewCache() = default;

TextPreviewCache::Stamp TextPreviewCache::stampOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return Stamp{info.size(), info.lastModified()};
}

TextPreviewContentPtr TextPreviewCache::cached(const QString& path) {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return nullptr;
  if (found->second.stamp != stampOf(path)) {
    // The file has changed: its old text is of no more use.
    forget(path);
    return nullptr;
  }
  used_.splice(used_.begin(), used_, found->second.used);
  return found->second.content;
}

void TextPreviewCache::keep(const QString& path, Stamp stamp, TextPreviewContentPtr content) {
  forget(path);
  const qint64 cost = textPreviewCost(path, *content);
  if (cost > budgetBytes_) return;
  used_.push_front(path);
  entries_.emplace(path, Entry{stamp, std::move(content), cost, used_.begin()});
  heldBytes_ += cost;
  while (heldBytes_ > budgetBytes_) forget(used_.back());
}

void TextPreviewCache::forget(const QString& path) {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return;
  heldBytes_ -= found->second.cost;
  used_.erase(found->second.used);
  entries_.erase(found);
}

QCoro::Task<TextPreviewContentPtr> TextPreviewCache::load(QString path) {
  if (TextPreviewContentPtr content = cached(path)) co_return content;
  const Stamp stamp = stampOf(path);
  auto reading = reading_.find(path);
  if (reading == reading_.end() || reading->second.stamp != stamp) {
    ++reads_;
    QFuture<TextPreviewContentPtr> future = QtConcurrent::run([path, maxBytes = maxBytes_] {
      return std::make_shared<const TextPreviewContent>(readTextPreview(path, maxBytes));
    });
    reading = reading_.insert_or_assign(path, Reading{stamp, future, reads_}).first;
  }
  QFuture<TextPreviewContentPtr> future = reading->second.future;
  const int serial = reading->second.serial;
  QPointer<TextPreviewCache> self(this);
  TextPreviewContentPtr content = co_await future;
  // Kept under the stamp taken before reading: a change while reading makes the next look read again.
  if (self) {
    self->keep(path, stamp, content);
    if (auto done = self->reading_.find(path); done != self->reading_.end() && done->second.serial == serial) {
      self->reading_.erase(done);
    }
  }
  co_return content;
}

}  // namespace dorvane
