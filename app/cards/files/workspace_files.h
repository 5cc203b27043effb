#pragma once

// The working folder's files as the right sidebar shows them: the file tree, the output documents and the
// previews' texts, each following the working folder of the conversation on screen.
#include <QObject>

namespace dorvane {

class WorkspaceFiles : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
};

}  // namespace dorvane
