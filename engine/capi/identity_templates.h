#pragma once

namespace borvik::sdk::templates {

// The first contents of the identity files that start-up writes into the engine's base directory when they are
// missing. The agent and the user edit them afterwards; the engine never rewrites them.
extern const char* const SOUL_MD;
extern const char* const IDENTITY_MD;
extern const char* const USER_MD;

}  // namespace borvik::sdk::templates
