/*
 * Keeps one pump coroutine at work: push() starts it when none runs, and it awaits the items front
 * to back until the deque is empty. The shared alive flag outlives the queue.
 */
#include "backend/serial_task_queue.h"

namespace dorvane {

SerialTaskQueue::~SerialTaskQueue() {
  *alive_ = false;
  std::deque<Item> abandoned = std::move(pending_);
  pending_.clear();
  for (Item& item : abandoned) {
    item.abandon(std::make_exception_ptr(std::runtime_error("the operation queue was closed")));
  }
}

QCoro::Task<void> SerialTaskQueue::drain() {
  return run<void>([]() -> QCoro::Task<void> { co_return; });
}

void SerialTaskQueue::push(Item item) {
  pending_.push_back(std::move(item));
  if (!pumping_) pump(this, alive_);
}

QCoro::Task<void> SerialTaskQueue::pump(SerialTaskQueue* queue, std::shared_ptr<bool> alive) {
  queue->pumping_ = true;
  while (*alive && !queue->pending_.empty()) {
    Item next = std::move(queue->pending_.front());
    queue->pending_.pop_front();
    co_await next.start();
  }
  // Once the flag is false, `queue` dangles and may not be touched.
  if (*alive) queue->pumping_ = false;
}

}  // namespace dorvane
