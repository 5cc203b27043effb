#pragma once

// The backend's summary of a cited article for a chip's popover, as the popover reads it.
#include "cards/panels/fact_code_hover.h"

namespace dorvane {

class CardServices;

// Asks the backend through the services' request; fails when there is no backend.
FactCodeHover::Fetch factHoverRequest(CardServices* services);

}  // namespace dorvane
