#pragma once

// The knowledge-index worker: one thread with its own queue that owns the library context and makes every library
// call. Requests come in as maps and each gets one reply through `post`, in the order sent; the library's status
// events are queued to the same thread by its callback and handled between requests. The thread's first message
// is {"type": "ready"} (from then on it takes requests) and its last {"type": "ended"}.
//
// Ending: close() (or a shutdown request) makes the worker drop the requests it has not begun, unregister the
// event callback, release the event records still queued, free the context and end. A call in progress is not
// interrupted: an owner that cannot wait detaches the thread, which ends on its own when the call returns.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "cases/knowledge/core/pellan_ffi.h"
#include "cases/knowledge/core/pellan_worker_message.h"

namespace dorvane {

class PellanWorker : public std::enable_shared_from_this<PellanWorker> {
 public:
  // Called on the worker's thread with each message for the main side.
  using Post = std::function<void(nlohmann::json message)>;

  struct Started {
    std::shared_ptr<PellanWorker> worker;
    std::thread thread;
  };
  // Starts the thread. The worker lives as long as its thread or its last holder.
  static Started start(PellanFFI& library, Post post);

  PellanWorker(PellanFFI& library, Post post);
  ~PellanWorker();

  // Queues one request map (PellanWorkerMessage::toMap); anything that is not a request map is ignored.
  void send(nlohmann::json message);
  // Asks the worker to end as described above; safe from any thread, any number of times.
  void close();

  // How many native listeners may exist at once in the process (workers abandoned in a call keep theirs).
  static constexpr int kListenerSlots = 8;

 private:
  struct NativeEvent {
    PellanEventNative* event;
  };
  using Item = std::variant<PellanWorkerMessage, NativeEvent>;

  void run();
  bool handle(const PellanWorkerMessage& message);
  nlohmann::json dispatch(const PellanWorkerMessage& message);
  void initialize(const nlohmann::json& data);
  nlohmann::json createClient(const nlohmann::json& data);
  void shutdown();
  void registerEventHandler();
  void closeListener();
  void handleNativeEvent(PellanEventNative* event);
  void releaseEvent(PellanEventNative* event);
  void callResult(std::int32_t status);
  nlohmann::json callJson(const std::function<std::int32_t(char**)>& call);
  std::string lastError();
  void requireContext() const;

  static void queueNativeEvent(int slot, PellanEventNative* event);
  template <int Slot>
  static void nativeListener(PellanEventNative* event, void* userData);

  PellanFFI& library_;
  Post post_;
  void* context_ = nullptr;
  int listenerSlot_ = -1;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  bool closing_ = false;
};

}  // namespace dorvane
