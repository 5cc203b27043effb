#include "timeline/tool_call_group_model.h"

#include <algorithm>

namespace dorvane {

ToolCallGroupModel::ToolCallGroupModel(QObject* parent) : QAbstractListModel(parent) {}

QVariant ToolCallGroupModel::group() const { return entry_ ? QVariant::fromValue(entry_) : QVariant(); }

void ToolCallGroupModel::setGroup(const QVariant& group) { setGroupEntry(group.value<ChatEntryPtr>()); }

void ToolCallGroupModel::setGroupEntry(ChatEntryPtr entry) {
  if (entry == entry_) return;
  const auto* next = entry ? entry->as<ToolCallGroupEntry>() : nullptr;
  const bool sameGroup = next && entry_ && entry_->id == entry->id;
  entry_ = next ? std::move(entry) : nullptr;
  takeCalls(next ? next->calls : ToolCallList(), sameGroup);
  emit groupChanged();
}

void ToolCallGroupModel::takeCalls(const ToolCallList& calls, bool sameGroup) {
  const int before = calls_.size();
  // The same group grows and changes calls in place; anything else (fewer calls, another call where one was) is
  // taken as a new group. Unchanged calls are the same records, so the walk compares pointers.
  bool grown = sameGroup && calls.size() >= before;
  std::vector<int> changedRows;
  for (int i = 0; grown && i < before; ++i) {
    if (calls.shared(i) == calls_.shared(i)) continue;
    if (calls[i].id != calls_[i].id) {
      grown = false;
    } else if (i >= first_ && i < end_) {
      changedRows.push_back(i - first_);
    }
  }
  if (!grown) {
    clearRows();
    calls_ = calls;
    heights_.assign(calls.size(), kEstimatedCallHeight);
    topsValid_ = false;
    ++layoutRevision_;
    emit layoutRevisionChanged();
  } else {
    calls_ = calls;
    if (topsValid_) {
      for (int i = before; i < calls.size(); ++i) tops_.push_back(tops_.back() + kEstimatedCallHeight);
    }
    heights_.resize(calls.size(), kEstimatedCallHeight);
    for (size_t start = 0; start < changedRows.size();) {
      size_t end = start;
      while (end + 1 < changedRows.size() && changedRows[end + 1] == changedRows[end] + 1) ++end;
      emit dataChanged(index(changedRows[start]), index(changedRows[end]));
      start = end + 1;
    }
  }
  if (calls_.size() != before) {
    emit callCountChanged();
    emit contentHeightChanged();
  } else if (!grown) {
    emit contentHeightChanged();
  }
  updateWindow();
}

void ToolCallGroupModel::clearRows() {
  if (end_ == first_) return;
  beginRemoveRows({}, 0, end_ - first_ - 1);
  first_ = end_ = 0;
  endRemoveRows();
}

void ToolCallGroupModel::setWindowTop(qreal top) {
  if (top == windowTop_) return;
  windowTop_ = top;
  emit windowTopChanged();
  updateWindow();
}

void ToolCallGroupModel::setWindowBottom(qreal bottom) {
  if (bottom == windowBottom_) return;
  windowBottom_ = bottom;
  emit windowBottomChanged();
  updateWindow();
}

const std::vector<qreal>& ToolCallGroupModel::tops() const {
  if (!topsValid_) {
    tops_.resize(heights_.size() + 1);
    tops_[0] = 0;
    for (size_t i = 0; i < heights_.size(); ++i) tops_[i + 1] = tops_[i] + heights_[i];
    topsValid_ = true;
  }
  return tops_;
}

qreal ToolCallGroupModel::contentHeight() const { return tops().back(); }

qreal ToolCallGroupModel::topOf(int callIndex) const {
  const std::vector<qreal>& at = tops();
  return at[std::clamp<size_t>(callIndex < 0 ? 0 : static_cast<size_t>(callIndex), 0, at.size() - 1)];
}

void ToolCallGroupModel::setCallHeight(int callIndex, qreal height) {
  if (callIndex < 0 || callIndex >= static_cast<int>(heights_.size()) || height <= 0) return;
  if (heights_[callIndex] == height) return;
  heights_[callIndex] = height;
  topsValid_ = false;
  ++layoutRevision_;
  emit layoutRevisionChanged();
  emit contentHeightChanged();
  updateWindow();
}

void ToolCallGroupModel::updateWindow() {
  if (moving_) {
    windowPending_ = true;
    return;
  }
  moving_ = true;
  do {
    windowPending_ = false;
    const std::vector<qreal>& at = tops();
    const int count = calls_.size();
    // The first call that ends below the window's top, and the first that begins at or below its bottom.
    const int first = static_cast<int>(std::upper_bound(at.begin() + 1, at.end(), windowTop_) - (at.begin() + 1));
    const int end = static_cast<int>(std::lower_bound(at.begin(), at.begin() + count, windowBottom_) - at.begin());
    moveWindowTo(std::min(first, count), std::max(std::min(first, count), end));
  } while (windowPending_);
  moving_ = false;
}

void ToolCallGroupModel::moveWindowTo(int first, int end) {
  if (first == first_ && end == end_) return;
  if (first >= end_ || end <= first_ || first_ == end_) {
    clearRows();
    if (end > first) {
      beginInsertRows({}, 0, end - first - 1);
      first_ = first;
      end_ = end;
      endInsertRows();
    } else {
      first_ = end_ = first;
    }
    return;
  }
  if (first > first_) {
    beginRemoveRows({}, 0, first - first_ - 1);
    first_ = first;
    endRemoveRows();
  } else if (first < first_) {
    beginInsertRows({}, 0, first_ - first - 1);
    first_ = first;
    endInsertRows();
  }
  if (end < end_) {
    beginRemoveRows({}, end - first_, end_ - first_ - 1);
    end_ = end;
    endRemoveRows();
  } else if (end > end_) {
    beginInsertRows({}, end_ - first_, end - first_ - 1);
    end_ = end;
    endInsertRows();
  }
}

int ToolCallGroupModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : end_ - first_; }

QVariant ToolCallGroupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const int call = first_ + index.row();
  switch (role) {
    case CallRole: return toVariantMap(calls_[call]);
    case CallIndexRole: return call;
    case CallIdRole: return calls_[call].callId;
    default: return QVariant();
  }
}

QHash<int, QByteArray> ToolCallGroupModel::roleNames() const {
  return {{CallRole, "call"}, {CallIndexRole, "callIndex"}, {CallIdRole, "callId"}};
}

}  // namespace dorvane
