#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace borvik::common {

// A least-recently-used map guarded by one mutex. Callers that combine several steps (look up, then update
// their own bookkeeping) take `mutex()` themselves and use the *Locked members; the others lock on their own.
template <typename Key, typename Value>
class LruCache {
 public:
  using Entry = std::pair<Key, Value>;

  // A capacity of 0 means unbounded.
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}
  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;

  std::size_t capacity() const { return capacity_; }
  std::mutex& mutex() const { return mutex_; }

  bool Erase(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return EraseLocked(key);
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLocked();
  }

  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

  // --- The caller holds mutex() for everything below. ---

  std::size_t SizeLocked() const { return entries_.size(); }

  // The value under `key`, made the most recent; null when absent. Valid until the entry leaves.
  Value* FindLocked(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.end(), entries_, it->second);
    return &it->second->second;
  }

  // Appends a new most recent entry; the key must not be present. Returns the entries that the capacity
  // pushed out, least recent first.
  std::vector<Entry> InsertLocked(Key key, Value value) {
    auto pos = entries_.emplace(entries_.end(), std::move(key), std::move(value));
    index_.emplace(pos->first, pos);
    std::vector<Entry> evicted;
    while (capacity_ != 0 && entries_.size() > capacity_) {
      if (auto entry = PopLeastRecentLocked()) evicted.push_back(std::move(*entry));
    }
    return evicted;
  }

  std::optional<Entry> PopLeastRecentLocked() {
    if (entries_.empty()) return std::nullopt;
    Entry entry = std::move(entries_.front());
    index_.erase(entry.first);
    entries_.pop_front();
    return entry;
  }

  bool EraseLocked(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(it->second);
    index_.erase(it);
    return true;
  }

  void ClearLocked() {
    index_.clear();
    entries_.clear();
  }

  // Visits entries from the most recent to the least recent.
  template <typename Fn>
  void ForEachMostRecentFirstLocked(Fn&& fn) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) fn(it->first, it->second);
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // least recent at the front
  std::unordered_map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace borvik::common
