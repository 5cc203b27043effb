#include "conversation/tool_call_list.h"

namespace dorvane {

ToolCallList::ToolCallList(const QList<ToolCallItem>& calls) {
  items_.reserve(calls.size());
  for (const ToolCallItem& call : calls) append(call);
}

ToolCallList::ToolCallList(std::initializer_list<ToolCallItem> calls) {
  items_.reserve(static_cast<qsizetype>(calls.size()));
  for (const ToolCallItem& call : calls) append(call);
}

void ToolCallList::remember(const QString& callId, int index) {
  if (callId.isEmpty()) return;
  if (!positions_) positions_ = std::make_shared<QHash<QString, int>>();
  const auto found = positions_->constFind(callId);
  if (found == positions_->cend()) {
    positions_->insert(callId, index);
  } else if (*found != index) {
    mayRepeatIds_ = true;  // known at another place: here twice, or put there by another copy
  }
}

void ToolCallList::append(ToolCallItem call) {
  remember(call.callId, size());
  items_.append(std::make_shared<const ToolCallItem>(std::move(call)));
}

void ToolCallList::replace(int index, ToolCallItem call) {
  if (call.callId != items_[index]->callId) remember(call.callId, index);
  items_[index] = std::make_shared<const ToolCallItem>(std::move(call));
}

int ToolCallList::indexOf(const QString& callId) const {
  if (callId.isEmpty()) {
    // Empty ids are never remembered: the first call without one.
    for (int i = 0; i < size(); ++i) {
      if (items_[i]->callId.isEmpty()) return i;
    }
    return -1;
  }
  if (!positions_) return -1;
  const auto found = positions_->constFind(callId);
  // Every id this list holds was remembered, so an id not in the index is not here.
  if (found == positions_->cend()) return -1;
  const int at = *found;
  if (at < size() && items_[at]->callId == callId) return at;
  // Another copy put the id at that position first; this one holds it elsewhere, if at all.
  for (int i = 0; i < size(); ++i) {
    if (items_[i]->callId == callId) return i;
  }
  return -1;
}

bool ToolCallList::anyRunning() const {
  for (const ToolCallItemPtr& call : items_) {
    if (!call->isFinal()) return true;
  }
  return false;
}

QList<ToolCallItem> ToolCallList::toList() const {
  QList<ToolCallItem> calls;
  calls.reserve(items_.size());
  for (const ToolCallItemPtr& call : items_) calls.append(*call);
  return calls;
}

}  // namespace dorvane
