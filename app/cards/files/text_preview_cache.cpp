#include "cards/files/text_preview_cache.h"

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

TextPreviewContent readTextPreview(const QString& path) {
  TextPreviewContent content;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    content.error = file.errorString() + QStringLiteral(": ") + path;
    return content;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    content.error = file.errorString() + QStringLiteral(": ") + path;
    return content;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    content.error = QStringLiteral("Invalid UTF-8 data: ") + path;
    return content;
  }
  content.blocks = splitTextPreviewBlocks(text);
  return content;
}

TextPreviewCache::Stamp TextPreviewCache::stampOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return Stamp{info.size(), info.lastModified()};
}

TextPreviewContentPtr TextPreviewCache::cached(const QString& path) const {
  const auto found = entries_.find(path);
  if (found == entries_.end() || found->second.stamp != stampOf(path)) return nullptr;
  return found->second.content;
}

QCoro::Task<TextPreviewContentPtr> TextPreviewCache::load(QString path) {
  if (TextPreviewContentPtr content = cached(path)) co_return content;
  const Stamp stamp = stampOf(path);
  auto reading = reading_.find(path);
  if (reading == reading_.end() || reading->second.stamp != stamp) {
    ++reads_;
    QFuture<TextPreviewContentPtr> future = QtConcurrent::run(
        [path] { return std::make_shared<const TextPreviewContent>(readTextPreview(path)); });
    reading = reading_.insert_or_assign(path, Reading{stamp, future, reads_}).first;
  }
  QFuture<TextPreviewContentPtr> future = reading->second.future;
  const int serial = reading->second.serial;
  QPointer<TextPreviewCache> self(this);
  TextPreviewContentPtr content = co_await future;
  // Kept under the stamp taken before reading: a change while reading makes the next look read again.
  if (self) {
    self->entries_[path] = Entry{stamp, content};
    if (auto done = self->reading_.find(path); done != self->reading_.end() && done->second.serial == serial) {
      self->reading_.erase(done);
    }
  }
  co_return content;
}

}  // namespace dorvane
