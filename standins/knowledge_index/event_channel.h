#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pellan_c.h"

namespace pellan {

// Delivers events to a context's handler on a thread of its own, one at a time in the order posted, so a handler
// is never called from inside a caller's call. A delivered record stays allocated until it is released (or the
// channel is shut down); events posted while no handler is set are dropped.
class EventChannel {
 public:
  EventChannel();
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // Once this returns, the previous handler is not running and will not be called again (unless the call comes
  // from inside that handler, which cannot wait for itself).
  void setHandler(PellanEventCallback callback, void* userData);
  void post(std::string type, std::string payload);
  // False when the record is not one this channel handed out and still holds.
  bool release(PellanEventNative* event);
  bool isDeliveryThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Ends the thread, drops what was not delivered and frees every record not released.
  void shutdown();

 private:
  struct Record {
    std::string type;
    std::string payload;
    PellanEventNative native{};
  };

  void run();

  std::mutex handlerMutex_;  // held while a handler runs
  PellanEventCallback callback_ = nullptr;
  void* userData_ = nullptr;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool stopping_ = false;

  std::mutex recordsMutex_;
  std::map<PellanEventNative*, std::unique_ptr<Record>> records_;

  std::thread thread_;
};

}  // namespace pellan
