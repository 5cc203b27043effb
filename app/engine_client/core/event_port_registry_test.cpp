/*
 * Exercises the registry directly, through the C table, and with four threads posting while a
 * fifth closes the port. The tests share one process-wide instance and its counter, so they
 * compare port numbers with each other instead of expecting fixed ones. Sinks capture locals by
 * reference, so each test closes its ports before it returns.
 */
#include "engine_client/core/event_port_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dorvane::engine {
namespace {

TEST(EventPortRegistry, PostsReachTheirPortUntilItCloses) {
  EventPortRegistry& registry = EventPortRegistry::instance();
  std::vector<std::string> first;
  std::vector<std::string> second;
  const int64_t a = registry.open([&](std::string_view text) { first.emplace_back(text); });
  const int64_t b = registry.open([&](std::string_view text) { second.emplace_back(text); });
  EXPECT_GT(a, 0);
  EXPECT_GT(b, a);

  std::string buffer = "one";
  EXPECT_TRUE(registry.post(a, buffer.c_str()));
  buffer = "changed after the post";  // the sink kept a copy of its own
  EXPECT_TRUE(registry.post(b, "two"));
  EXPECT_EQ(first, std::vector<std::string>{"one"});
  EXPECT_EQ(second, std::vector<std::string>{"two"});

  registry.close(a);
  EXPECT_FALSE(registry.post(a, "late")) << "a closed port answers false";
  EXPECT_FALSE(registry.post(b + 1000, "nobody")) << "an unknown port answers false";
  EXPECT_FALSE(registry.post(b, nullptr));
  EXPECT_EQ(first.size(), 1u);
  registry.close(b);

  // The map may be empty by now, but the counter goes on: after ports 1 and 2 this one is 3.
  const int64_t c = registry.open([](std::string_view) {});
  EXPECT_GT(c, b) << "numbers are never reused";
  registry.close(c);
}

TEST(EventPortRegistry, TheTableGoesThroughTheRegistry) {
  const borvik_event_port_api_t* api = EventPortRegistry::api();
  EXPECT_EQ(api->major_version, static_cast<uint32_t>(BORVIK_EVENT_PORT_API_MAJOR));
  std::string got;
  const int64_t port = EventPortRegistry::instance().open([&](std::string_view text) { got = text; });
  EXPECT_TRUE(api->post_string(port, "{\"eventType\":\"x\"}"));
  EXPECT_EQ(got, "{\"eventType\":\"x\"}");
  EventPortRegistry::instance().close(port);
  EXPECT_FALSE(api->post_string(port, "again"));
}

TEST(EventPortRegistry, ConcurrentPostsAllArriveAndNoneAfterClose) {
  EventPortRegistry& registry = EventPortRegistry::instance();
  std::mutex mutex;
  size_t received = 0;
  std::atomic<bool> closed{false};
  std::atomic<bool> lateDelivery{false};
  const int64_t port = registry.open([&](std::string_view) {
    // The flag is set only after close() returned, so seeing it here means a sink ran too late.
    if (closed.load()) lateDelivery = true;
    std::lock_guard<std::mutex> lock(mutex);
    ++received;
  });
  std::atomic<size_t> accepted{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      for (int n = 0; n < 500; ++n) {
        if (registry.post(port, "event")) ++accepted;
      }
    });
  }
  // Waits for 200 of the 2000 attempted posts, so that the port has carried traffic before it
  // closes.
  std::thread closer([&] {
    while (accepted.load() < 200) std::this_thread::yield();
    registry.close(port);
    closed = true;
  });
  for (std::thread& poster : posters) poster.join();
  closer.join();
  // post() answers true only after the sink returned, so the counts match wherever the close fell;
  // the joins make the unlocked read of the count sound.
  EXPECT_EQ(received, accepted.load());
  EXPECT_FALSE(lateDelivery) << "no sink call after close() returned";
}

}  // namespace
}  // namespace dorvane::engine
