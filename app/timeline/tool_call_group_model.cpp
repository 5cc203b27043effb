/*
 * Turns a group entry into list rows: a new entry is compared call by call with the list held
 * before, and the base class is told either to start over or just which items changed and how many
 * were added. setGroup unwraps the variant for setGroupEntry, which decides whether the entry
 * continues the held one and passes its calls to takeCalls. data() then reads the held list
 * through the base class's mapping from row to item.
 */
#include "timeline/tool_call_group_model.h"

namespace dorvane {

ToolCallGroupModel::ToolCallGroupModel(QObject* parent) : WindowedRowsModel(parent) {}

QVariant ToolCallGroupModel::group() const { return entry_ ? QVariant::fromValue(entry_) : QVariant(); }

void ToolCallGroupModel::setGroup(const QVariant& group) { setGroupEntry(group.value<ChatEntryPtr>()); }

void ToolCallGroupModel::setGroupEntry(ChatEntryPtr entry) {
  if (entry == entry_) return;
  const auto* next = entry ? entry->as<ToolCallGroupEntry>() : nullptr;
  // Worked out before entry_ is overwritten, since the old id is gone afterwards.
  const bool sameGroup = next && entry_ && entry_->id == entry->id;
  // An entry that is no tool-call group is stored as null, and its calls are then taken as an
  // empty list.
  entry_ = next ? std::move(entry) : nullptr;
  takeCalls(next ? next->calls : ToolCallList(), sameGroup);
  emit groupChanged();
}

void ToolCallGroupModel::takeCalls(const ToolCallList& calls, bool sameGroup) {
  const int before = calls_.size();
  // The same group grows and changes calls in place; anything else (fewer calls, another call where one was) is
  // taken as a new group. Unchanged calls are the same records, so the walk compares pointers.
  bool grown = sameGroup && calls.size() >= before;
  std::vector<int> changed;
  for (int i = 0; grown && i < before; ++i) {
    if (calls.shared(i) == calls_.shared(i)) continue;
    if (calls[i].id != calls_[i].id) {
      grown = false;
    } else {
      changed.push_back(i);
    }
  }
  // The list is replaced before the base class is told, so a data() call made in answer to the
  // change reads the new records.
  calls_ = calls;
  if (!grown) {
    replaceItems(std::vector<qreal>(static_cast<size_t>(calls.size()), kEstimatedCallHeight));
  } else {
    emitItemsChanged(changed);
    // With 3 calls before and 5 now, two estimated heights of 34 are appended and the first three
    // items stay.
    resizeItems(static_cast<int>(calls.size()),
                std::vector<qreal>(static_cast<size_t>(calls.size() - before), kEstimatedCallHeight));
  }
  if (calls_.size() != before) emit callCountChanged();
}

QVariant ToolCallGroupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  // Rows cover just the window, so row 0 may well be call 200.
  const int call = itemOfRow(index.row());
  switch (role) {
    case CallRole: {
      const ToolCallItem& item = calls_[call];
      return QVariantMap{{QStringLiteral("id"), item.id},
                         {QStringLiteral("callId"), item.callId},
                         {QStringLiteral("toolName"), item.toolName},
                         {QStringLiteral("toolTitle"), item.toolTitle},
                         {QStringLiteral("status"), toString(item.status)},
                         {QStringLiteral("isError"), item.isError},
                         {QStringLiteral("failed"), item.failed()}};
    }
    case CallIndexRole: return call;
    case CallIdRole: return calls_[call].callId;
    case CallRefRole: return QVariant::fromValue(calls_.shared(call));
    default: return QVariant();
  }
}

QHash<int, QByteArray> ToolCallGroupModel::roleNames() const {
  return {{CallRole, "call"}, {CallIndexRole, "callIndex"}, {CallIdRole, "callId"}, {CallRefRole, "callRef"}};
}

}  // namespace dorvane
