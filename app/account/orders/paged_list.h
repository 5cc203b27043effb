#pragma once

// The paging of the account dialogs' backend lists (orders, points flow, feedback): ten records a page, page
// numbers from 1, the first page (or a reload) replacing the list and further pages appended, one at a time, when
// the list is scrolled to within 120 logical pixels of its end.
//
//   const PagedList::Ticket ticket = paging.begin(PagedList::Load::reset);
//   … co_await the page; check that the dialog is still there …
//   if (!paging.isCurrent(ticket)) co_return;          // a later reset replaced this load: drop its answer
//   paging.succeed(ticket, page, loadedCount, total);   // or paging.fail(ticket, errorText)
//   …
//   if (const std::optional<int> next = paging.pageToLoad(distanceToEnd)) startLoad(*next, PagedList::Load::more);
#include <cstdint>
#include <optional>

#include <QString>

namespace dorvane {

// The load-more rule on its own: the list's end is within 120 logical pixels of the view's end.
inline constexpr double kLoadMoreDistance = 120;
inline bool shouldLoadMore(double distanceToEnd) { return distanceToEnd <= kLoadMoreDistance; }

struct PagedListState {
  int page = 1;                           // the last page loaded
  std::optional<std::int64_t> totalCount;  // the backend's total, when known
  bool loading = true;                    // the first page (or a reload) is being fetched
  bool loadingMore = false;               // a further page is being fetched
  bool hasMore = false;                   // the backend holds more records than are loaded
  std::optional<QString> error;           // why the last first-page load failed

  bool operator==(const PagedListState&) const = default;
};

// What a list's last row shows.
enum class PagedListFooter {
  loadingMore,  // a further page is being fetched: a small progress indicator
  more,         // more records exist
  none,         // nothing is loaded
  allLoaded,    // every record is loaded
};

class PagedList {
 public:
  static constexpr int kPageSize = 10;

  enum class Load { reset, more };
  using Ticket = std::uint64_t;

  const PagedListState& state() const { return state_; }

  // A load starts. A reset sets `loading`, clears the error and ends any load still running (its answer is then
  // no longer current); a further page sets `loadingMore`.
  Ticket begin(Load load);
  // Whether the answer of this load is still wanted: no reset began after it.
  bool isCurrent(Ticket ticket) const { return ticket != 0 && ticket >= resetAt_; }

  // The load of `page` succeeded; `loadedCount` records are now held; `total` is the backend's total (none:
  // unknown, so nothing more is loaded). Not current: nothing changes.
  void succeed(Ticket ticket, int page, int loadedCount, std::optional<std::int64_t> total);
  // The load failed: the flags clear; a reset load keeps `error` to show, a further page leaves the list, the
  // page and hasMore as they were (reaching the end again retries it). Not current: nothing changes.
  void fail(Ticket ticket, QString error);
  // Forgets the backend's total (the order list hides it while a reset load runs or after it failed).
  void clearTotal() { state_.totalCount.reset(); }

  // The page to load for a scroll position `distanceToEnd` pixels before the list's end: the next one when no
  // load runs, more records exist and the end is near; none otherwise.
  std::optional<int> pageToLoad(double distanceToEnd) const;
  PagedListFooter footer(int loadedCount) const;

 private:
  PagedListState state_;
  Ticket last_ = 0;     // the last load begun
  Ticket resetAt_ = 0;  // the last reset begun
};

}  // namespace dorvane
