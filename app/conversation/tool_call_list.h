#pragma once

// The calls of one tool-call group: a value list of shared, immutable call records. A copy shares every record,
// so a change to one call copies pointers, never the other calls, and a reader tells a changed call from an
// unchanged one by pointer. Calls are found by their engine call id through an index that the copies of one list
// share: calls are only ever added or replaced in place, so an id once seen keeps its position, and every answer
// is checked against the list that asks (a miss means the id is in no copy at all).
#include <initializer_list>
#include <memory>

#include <QHash>
#include <QList>

#include "conversation/tool_call_item.h"

namespace dorvane {

using ToolCallItemPtr = std::shared_ptr<const ToolCallItem>;

class ToolCallList {
 public:
  ToolCallList() = default;
  ToolCallList(const QList<ToolCallItem>& calls);  // NOLINT(google-explicit-constructor): a list of records reads as one
  ToolCallList(std::initializer_list<ToolCallItem> calls);

  int size() const { return static_cast<int>(items_.size()); }
  bool isEmpty() const { return items_.isEmpty(); }
  const ToolCallItem& operator[](int index) const { return *items_[index]; }
  const ToolCallItem& at(int index) const { return *items_[index]; }
  const ToolCallItem& first() const { return *items_.first(); }
  const ToolCallItem& last() const { return *items_.last(); }
  // The shared record of a call: the same pointer in every copy until that call changes.
  const ToolCallItemPtr& shared(int index) const { return items_[index]; }

  void append(ToolCallItem call);
  void replace(int index, ToolCallItem call);

  // Index of the call with this engine call id, or -1 (an empty id: the first call without
  // one). The calls of a group have
  // distinct ids (merging keeps one call an id); were one id there twice, the first is found unless a copy of
  // this list put the same id elsewhere first.
  int indexOf(const QString& callId) const;
  // True while some call is not final.
  bool anyRunning() const;
  // False when no call id is here twice; true may also mean a copy of this list put an id elsewhere.
  bool mayRepeatIds() const { return mayRepeatIds_; }

  QList<ToolCallItem> toList() const;

  class const_iterator {
   public:
    explicit const_iterator(QList<ToolCallItemPtr>::const_iterator at) : at_(at) {}
    const ToolCallItem& operator*() const { return **at_; }
    const ToolCallItem* operator->() const { return at_->get(); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    QList<ToolCallItemPtr>::const_iterator at_;
  };
  const_iterator begin() const { return const_iterator(items_.cbegin()); }
  const_iterator end() const { return const_iterator(items_.cend()); }

 private:
  void remember(const QString& callId, int index);

  QList<ToolCallItemPtr> items_;
  // Call id -> the first position it was put at, shared by the copies of this list.
  std::shared_ptr<QHash<QString, int>> positions_;
  bool mayRepeatIds_ = false;
};

}  // namespace dorvane
