/*
 * Keeps the entries in a table of full chunks followed by a tail of at most one chunk's length.
 * Chunks, tables and tails are never written once a list holds them: an edit copies the piece it
 * touches, and the table if needed, and shares the rest with the old list. That sharing is also
 * what makes comparing two lists cheap, since equal chunk pointers stand for equal runs of
 * entries.
 */
#include "conversation/chat_entry_list.h"

#include <algorithm>
#include <cassert>

namespace dorvane {

// Exactly 2 * kChunkSize entries give one chunk in the table and a full tail, not two chunks.
ChatEntryList::ChatEntryList(const std::vector<ChatEntryPtr>& entries) {
  auto table = std::make_shared<ChunkTable>();
  size_t start = 0;
  // Keep the tail non-empty when there are entries, so the common append stays within the tail.
  while (entries.size() - start > static_cast<size_t>(kChunkSize)) {
    table->push_back(std::make_shared<const Chunk>(entries.begin() + start, entries.begin() + start + kChunkSize));
    start += kChunkSize;
  }
  if (!table->empty()) chunks_ = std::move(table);
  if (start < entries.size()) tail_ = std::make_shared<const Chunk>(entries.begin() + start, entries.end());
  size_ = static_cast<int>(entries.size());
}

// An empty table or tail becomes null, so the other methods need only test for null. The size is
// computed, not counted, so each chunk in the table must be full.
ChatEntryList::ChatEntryList(std::shared_ptr<const ChunkTable> chunks, std::shared_ptr<const Chunk> tail)
    : chunks_(chunks && !chunks->empty() ? std::move(chunks) : nullptr),
      tail_(tail && !tail->empty() ? std::move(tail) : nullptr) {
  size_ = chunkCount() * kChunkSize + tailSize();
}

const ChatEntryPtr& ChatEntryList::at(int index) const {
  assert(index >= 0 && index < size_);
  const int inChunks = chunkCount() * kChunkSize;
  if (index >= inChunks) return (*tail_)[index - inChunks];
  return (*(*chunks_)[index / kChunkSize])[index % kChunkSize];
}

ChatEntryList ChatEntryList::appended(ChatEntryPtr entry) const {
  if (tailSize() < kChunkSize) {
    auto tail = std::make_shared<Chunk>();
    tail->reserve(tailSize() + 1);
    if (tail_) *tail = *tail_;
    tail->push_back(std::move(entry));
    return ChatEntryList(chunks_, std::move(tail));
  }
  // The full tail moves into the table as the same object, uncopied, so the old list and the new
  // one share it. The new tail starts with just this entry.
  auto table = std::make_shared<ChunkTable>();
  table->reserve(chunkCount() + 1);
  if (chunks_) *table = *chunks_;
  table->push_back(tail_);
  return ChatEntryList(std::move(table), std::make_shared<const Chunk>(1, std::move(entry)));
}

ChatEntryList ChatEntryList::withoutLast() const {
  assert(size_ > 0);
  // Dropping the only entry of a tail leaves none, and the constructor turns that into null. The
  // next drop then takes the path below.
  if (tailSize() > 0) {
    auto tail = std::make_shared<const Chunk>(tail_->begin(), tail_->end() - 1);
    return ChatEntryList(chunks_, std::move(tail));
  }
  // The tail is empty only after a drop at a chunk border: the last chunk becomes the tail.
  auto table = std::make_shared<ChunkTable>(chunks_->begin(), chunks_->end() - 1);
  // This chunk leaves the table because it is about to be one entry short, and the table may hold
  // only full ones.
  const Chunk& lastChunk = *chunks_->back();
  return ChatEntryList(std::move(table), std::make_shared<const Chunk>(lastChunk.begin(), lastChunk.end() - 1));
}

ChatEntryList ChatEntryList::withLast(ChatEntryPtr entry) const { return withEntry(size_ - 1, std::move(entry)); }

ChatEntryList ChatEntryList::withEntry(int index, ChatEntryPtr entry) const {
  assert(index >= 0 && index < size_);
  const int inChunks = chunkCount() * kChunkSize;
  if (index >= inChunks) {
    auto tail = std::make_shared<Chunk>(*tail_);
    (*tail)[index - inChunks] = std::move(entry);
    return ChatEntryList(chunks_, std::move(tail));
  }
  // Copies one chunk and the table's pointers; the tail and the other chunks stay shared.
  auto chunk = std::make_shared<Chunk>(*(*chunks_)[index / kChunkSize]);
  (*chunk)[index % kChunkSize] = std::move(entry);
  auto table = std::make_shared<ChunkTable>(*chunks_);
  (*table)[index / kChunkSize] = std::move(chunk);
  return ChatEntryList(std::move(table), tail_);
}

// Calls `change` once for each entry, in list order. It must return the pointer it was given for
// an entry that stays: an equal copy counts as a change.
ChatEntryList ChatEntryList::mapped(const std::function<ChatEntryPtr(const ChatEntryPtr&)>& change) const {
  // Returns the chunk itself when nothing in it changed.
  auto mapChunk = [&change](const std::shared_ptr<const Chunk>& chunk) -> std::shared_ptr<const Chunk> {
    if (!chunk) return chunk;
    std::shared_ptr<Chunk> copy;
    for (size_t i = 0; i < chunk->size(); ++i) {
      ChatEntryPtr next = change((*chunk)[i]);
      if (next == (*chunk)[i]) continue;
      if (!copy) copy = std::make_shared<Chunk>(*chunk);
      (*copy)[i] = std::move(next);
    }
    return copy ? std::shared_ptr<const Chunk>(std::move(copy)) : chunk;
  };
  std::shared_ptr<const ChunkTable> table = chunks_;
  if (chunks_) {
    std::shared_ptr<ChunkTable> copy;
    for (size_t i = 0; i < chunks_->size(); ++i) {
      auto next = mapChunk((*chunks_)[i]);
      if (next == (*chunks_)[i]) continue;
      if (!copy) copy = std::make_shared<ChunkTable>(*chunks_);
      (*copy)[i] = std::move(next);
    }
    if (copy) table = std::move(copy);
  }
  auto tail = mapChunk(tail_);
  // Nothing changed, so the result shares both pointers with this list.
  if (table == chunks_ && tail == tail_) return *this;
  return ChatEntryList(std::move(table), std::move(tail));
}

std::vector<ChatEntryPtr> ChatEntryList::toVector() const {
  std::vector<ChatEntryPtr> entries;
  entries.reserve(size_);
  for (const ChatEntryPtr& entry : *this) entries.push_back(entry);
  return entries;
}

int ChatEntryList::commonPrefixLength(const ChatEntryList& a, const ChatEntryList& b) {
  const int limit = std::min(a.size_, b.size_);
  int prefix = 0;
  // Also true when both tables are null; the prefix then starts at 0 and the tails are compared
  // entry by entry.
  if (a.chunks_ == b.chunks_) {
    prefix = a.chunkCount() * kChunkSize;
  } else {
    const int chunks = std::min(a.chunkCount(), b.chunkCount());
    int same = 0;
    while (same < chunks && (*a.chunks_)[same] == (*b.chunks_)[same]) ++same;
    prefix = same * kChunkSize;
  }
  // The loop below finishes entry by entry, since runs can match beyond the shared chunks. After
  // an append to a full tail, for instance, those entries are a chunk in one list and still the
  // tail in the other.
  prefix = std::min(prefix, limit);
  while (prefix < limit && a.at(prefix) == b.at(prefix)) ++prefix;
  return prefix;
}

}  // namespace dorvane
