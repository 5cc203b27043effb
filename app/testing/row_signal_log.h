#pragma once

// Every signal that moves or changes the rows of a model, as one text a signal: "insert 3-5", "remove 0-2",
// "change 4-4", "reset", "layout".
#include <string>
#include <vector>

#include <QObject>

class QAbstractItemModel;

namespace dorvane::testing {

class RowSignalLog {
 public:
  explicit RowSignalLog(QAbstractItemModel& model);
  // What was seen since the last call, oldest first.
  std::vector<std::string> take();

 private:
  void log(const char* what, int first, int last);

  std::vector<std::string> seen_;
  QObject context_;
};

}  // namespace dorvane::testing
