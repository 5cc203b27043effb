#pragma once

// The web pictures the user asked to see (by tapping a picture's placeholder link), for every markdown text of the
// application. Each address is fetched once, by this store and never by a text item, only after the user asked;
// a picture that has arrived is drawn from memory (image://dorvanepicture/<number>) wherever its address is shown,
// so that a rebuilt text, or a second reply with the same address, shows it without another request
// (MarkdownWebPictureProvider serves it). A failed
// fetch leaves the placeholder in place, and a tap on it tries again.
#include <mutex>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include "markdown/markdown_block_parser.h"

class QNetworkAccessManager;

namespace dorvane {

class MarkdownWebPictures : public QObject {
  Q_OBJECT

 public:
  // Pictures larger than this are not shown (their placeholder stays).
  static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
  // The image provider's name in the addresses of the arrived pictures.
  static constexpr char kProviderName[] = "dorvanepicture";
  // A picture wider than this is drawn at this width, its height in proportion.
  static constexpr int kMaxShownWidth = 560;

  // The process's store, made at the first call (GUI thread).
  static MarkdownWebPictures& shared();

  // The user asked for the picture at `address` (http or https): it is fetched unless it has arrived or is on its
  // way. False for any other address.
  bool request(const QString& address);
  // The pictures that have arrived, by address: what the parser draws in place of their placeholders.
  const QHash<QString, MarkdownShownPicture>& shown() const { return shown_; }
  // The picture of an image://dorvanepicture/<number> address's number; null when there is none. Any thread (a
  // text item may ask from its loading thread).
  QImage image(int number) const;

 signals:
  // A picture has arrived and is shown from now on.
  void arrived(const QString& address);

 private:
  explicit MarkdownWebPictures(QObject* parent = nullptr);
  void finish(const QString& address, const QByteArray& bytes);

  QNetworkAccessManager* network_ = nullptr;
  QHash<QString, MarkdownShownPicture> shown_;
  mutable std::mutex images_mutex_;
  QHash<int, QImage> images_;
  QSet<QString> fetching_;
  int next_number_ = 1;
};

}  // namespace dorvane
