#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace dorvane {

// A multipart form as callers fill it: text fields and file parts, sent in this order.
struct MultipartForm {
  struct Field {
    QString name;
    QString value;
  };
  struct File {
    QString name;         // the form field's name
    QString fileName;     // as the receiver sees it
    QString path;         // read from here when `content` is empty
    QByteArray content;
    QByteArray contentType = "application/octet-stream";
  };
  QList<Field> fields;
  QList<File> files;
};

}  // namespace dorvane
