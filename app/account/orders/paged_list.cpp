/*
 * Keeps the paging state by numbering each load, so that an answer overtaken by a reset changes
 * nothing.
 */
#include "account/orders/paged_list.h"

namespace dorvane {

PagedList::Ticket PagedList::begin(Load load) {
  // Numbers only grow: with reset 1, further page 2 and reset 3, answer 2 lies below resetAt_ and
  // is dropped.
  const Ticket ticket = ++last_;
  if (load == Load::reset) {
    resetAt_ = ticket;
    state_.loading = true;
    // A further page still running is dropped with its answer, so its flag goes with it.
    state_.loadingMore = false;
    state_.error.reset();
  } else {
    state_.loadingMore = true;
  }
  return ticket;
}

void PagedList::succeed(Ticket ticket, int page, int loadedCount, std::optional<std::int64_t> total) {
  if (!isCurrent(ticket)) return;
  state_.page = page;
  state_.totalCount = total;
  // With a total of 25, 20 loaded leaves more and 25 does not; an unknown total ends the list.
  state_.hasMore = total && loadedCount < *total;
  state_.loading = false;
  state_.loadingMore = false;
  if (ticket == resetAt_) state_.error.reset();
}

void PagedList::fail(Ticket ticket, QString error) {
  if (!isCurrent(ticket)) return;
  state_.loading = false;
  state_.loadingMore = false;
  // Only a failed reset leaves an error, so a failed further page keeps the rows on view.
  if (ticket == resetAt_) state_.error = std::move(error);
}

std::optional<int> PagedList::pageToLoad(double distanceToEnd) const {
  if (state_.loading || state_.loadingMore || !state_.hasMore) return std::nullopt;
  if (!shouldLoadMore(distanceToEnd)) return std::nullopt;
  return state_.page + 1;
}

PagedListFooter PagedList::footer(int loadedCount) const {
  if (state_.loadingMore) return PagedListFooter::loadingMore;
  if (state_.hasMore) return PagedListFooter::more;
  if (loadedCount == 0) return PagedListFooter::none;
  return PagedListFooter::allLoaded;
}

}  // namespace dorvane
