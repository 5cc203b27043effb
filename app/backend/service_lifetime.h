#pragma once

// The lifetime of services that coroutines await. Destroying a network client ends the exchanges it still runs,
// and their waiters are resumed inside that destruction, while the services that own the client are half gone;
// an exchange that ends later resumes them after the services have gone altogether. So the services end their
// lifetime first thing in their destructor, and every coroutine that awaits them asks a token of it once resumed,
// before it touches the services or anything that went with them:
//
//   services_.throwIfGoing();                                         // starts nothing while they go
//   auto sending = client_->send(...);
//   HttpIncoming incoming = co_await whileServing(services_, std::move(sending));
//   ...                                                               // the services are there
//
// or, where a coroutine ends quietly instead: `const auto services = ...token(); co_await ...;
// if (services.going()) co_return;`.
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace dorvane {

// A call whose services went (or were going) while it ran; nothing of it is a failure worth reporting.
class ServicesGoingError : public std::runtime_error {
 public:
  ServicesGoingError();
};

class ServiceLifetime {
 public:
  // What a coroutine keeps of the lifetime; copies are cheap and outlive the services.
  class Token {
   public:
    // The token of services that never go (callers made without an owner).
    Token() = default;

    bool going() const { return state_ && *state_; }
    // Throws ServicesGoingError once the services are going.
    void throwIfGoing() const;

   private:
    friend class ServiceLifetime;
    explicit Token(std::shared_ptr<const bool> state) : state_(std::move(state)) {}

    std::shared_ptr<const bool> state_;
  };

  ServiceLifetime() = default;
  // Ends the lifetime too.
  ~ServiceLifetime() { end(); }
  ServiceLifetime(const ServiceLifetime&) = delete;
  ServiceLifetime& operator=(const ServiceLifetime&) = delete;

  // From now on every token says the services are going.
  void end() { *state_ = true; }
  bool going() const { return *state_; }
  Token token() const { return Token(state_); }

 private:
  std::shared_ptr<bool> state_ = std::make_shared<bool>(false);
};

// Awaits `task` and gives what it gives; resumed once the services of `services` are going, throws
// ServicesGoingError instead, whichever way the task ended (its client's own cancellation included).
template <typename T>
QCoro::Task<T> whileServing(ServiceLifetime::Token services, QCoro::Task<T> task) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      services.throwIfGoing();
    } else {
      T value = co_await std::move(task);
      services.throwIfGoing();
      co_return value;
    }
  } catch (const ServicesGoingError&) {
    throw;
  } catch (...) {
    services.throwIfGoing();
    throw;
  }
}

}  // namespace dorvane
