/*
 * Turns a model's row signals into short texts, in the order the signals arrive. The lambdas
 * connected in the constructor append to one list, and take() hands that list over and leaves it
 * empty. The log's own QObject is the context of each connection, so the connections end with the
 * log and the model may outlive it.
 */
#include "testing/row_signal_log.h"

#include <utility>

#include <QAbstractItemModel>

namespace dorvane::testing {

RowSignalLog::RowSignalLog(QAbstractItemModel& model) {
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context_,
                   [this](const QModelIndex&, int a, int b) { log("insert", a, b); });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context_,
                   [this](const QModelIndex&, int a, int b) { log("remove", a, b); });
  // The columns are dropped: a change to columns 1 to 3 of row 4 reads "change 4-4".
  QObject::connect(&model, &QAbstractItemModel::dataChanged, &context_,
                   [this](const QModelIndex& a, const QModelIndex& b) { log("change", a.row(), b.row()); });
  QObject::connect(&model, &QAbstractItemModel::modelReset, &context_, [this] { seen_.push_back("reset"); });
  QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context_, [this] { seen_.push_back("layout"); });
}

std::vector<std::string> RowSignalLog::take() { return std::exchange(seen_, {}); }

void RowSignalLog::log(const char* what, int first, int last) {
  seen_.push_back(std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last));
}

}  // namespace dorvane::testing
