/*
 * Builds the shared state from one set of options; members are initialised in the header's order,
 * so options and clock must stay declared above the members that read them.
 */
#include "standin_state.h"

namespace dorvane::standin {

StandinState::StandinState(StandinOptions options_in, std::shared_ptr<spdlog::logger> logger,
                           std::shared_ptr<const Clock> clock_in)
    : options(std::move(options_in)),
      cipher(options.aes_key),
      log(std::move(logger)),
      clock(clock_in ? std::move(clock_in) : std::make_shared<SystemClock>()),
      models(options.models.empty() ? DefaultEchoModels() : options.models),
      settings(options.settings),
      sms(*clock),
      qr(*clock),
      model_tokens(*clock) {}

}  // namespace dorvane::standin
