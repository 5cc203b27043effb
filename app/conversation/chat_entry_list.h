#pragma once

// The entry list of a chat session: an immutable sequence of entries that shares its unchanged part between
// versions. Entries sit in fixed chunks of 32 behind a chunk table, and the last ones in a tail of at most 32,
// so the changes a stream makes (append, drop or replace the last entry) copy at most one tail and never the
// whole list, and a reader finds what two versions have in common by comparing chunk pointers.
//
// Identity: two lists are the same object (isSameAs) only when one is a copy of the other; any change makes a
// new object, even one that holds equal entries.

#include <functional>
#include <memory>
#include <vector>

#include "conversation/chat_entry.h"

namespace dorvane {

class ChatEntryList {
 public:
  static constexpr int kChunkSize = 32;

  ChatEntryList() = default;
  explicit ChatEntryList(const std::vector<ChatEntryPtr>& entries);

  int size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  const ChatEntryPtr& at(int index) const;
  const ChatEntryPtr& operator[](int index) const { return at(index); }
  const ChatEntryPtr& last() const { return at(size_ - 1); }

  // Each returns a new list; this one is unchanged.
  ChatEntryList appended(ChatEntryPtr entry) const;
  ChatEntryList withoutLast() const;
  ChatEntryList withLast(ChatEntryPtr entry) const;
  ChatEntryList withEntry(int index, ChatEntryPtr entry) const;
  // Every entry through `change`; chunks in which no entry changed (same pointer back) are shared.
  ChatEntryList mapped(const std::function<ChatEntryPtr(const ChatEntryPtr&)>& change) const;

  std::vector<ChatEntryPtr> toVector() const;

  bool isSameAs(const ChatEntryList& other) const {
    return size_ == other.size_ && chunks_ == other.chunks_ && tail_ == other.tail_;
  }
  // How many leading entries the two lists hold as the same pointers. Shared chunks are skipped whole.
  static int commonPrefixLength(const ChatEntryList& a, const ChatEntryList& b);

  class const_iterator {
   public:
    const_iterator(const ChatEntryList* list, int index) : list_(list), index_(index) {}
    const ChatEntryPtr& operator*() const { return list_->at(index_); }
    const ChatEntryPtr* operator->() const { return &list_->at(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const ChatEntryList* list_;
    int index_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  using Chunk = std::vector<ChatEntryPtr>;
  using ChunkTable = std::vector<std::shared_ptr<const Chunk>>;

  ChatEntryList(std::shared_ptr<const ChunkTable> chunks, std::shared_ptr<const Chunk> tail);
  int chunkCount() const { return chunks_ ? static_cast<int>(chunks_->size()) : 0; }
  int tailSize() const { return tail_ ? static_cast<int>(tail_->size()) : 0; }

  std::shared_ptr<const ChunkTable> chunks_;  // full chunks; null when none
  std::shared_ptr<const Chunk> tail_;         // the last entries, at most kChunkSize; null when none
  int size_ = 0;
};

}  // namespace dorvane
