#pragma once

// The Node REPL tool's service: the node executable it runs, set by the runtime hand-over before the tool is
// used. The least form holds the path only.
#include <QString>

namespace dorvane {

class NodeReplService {
 public:
  const QString& nodeExecutable() const { return nodeExecutable_; }
  void setNodeExecutable(QString path) { nodeExecutable_ = std::move(path); }

 private:
  QString nodeExecutable_;
};

}  // namespace dorvane
