#pragma once

// Registration of the stand-in's paths, one function a concern.

#include "route_table.h"
#include "standin_state.h"

namespace dorvane::standin {

// SMS code, SMS login, QR-code login with its image, logout.
void AddLoginRoutes(RouteTable& routes, StandinState& state);
// User information, sign-in, orders, points, gift packages, recommended questions, tracking, file upload.
void AddAccountRoutes(RouteTable& routes, StandinState& state);
// The model-access token with the model list.
void AddTokenRoute(RouteTable& routes, StandinState& state);
// The OpenAI-compatible chat endpoint of the listed models.
void AddChatRoute(RouteTable& routes, StandinState& state);
// Latest version, version report and the update file.
void AddUpdateRoutes(RouteTable& routes, StandinState& state);
// The files of the archives folder (--archives) below "/archives/"; nothing without one.
void AddArchiveRoutes(RouteTable& routes, StandinState& state);
// The user and payment agreement pages.
void AddAgreementRoutes(RouteTable& routes);
// The backend's seven MCP services below "/vellomir/mcp/": JSON-RPC over plain HTTP POST for a logged-in user,
// scripted per service through the test API.
void AddMcpRoutes(RouteTable& routes, StandinState& state);
// The result cards' six detail paths (case and provision search tasks, case detail, similar cases, a law's
// full text, a cited article's summary), answered from the samples or the tests' scripts.
void AddDetailRoutes(RouteTable& routes, StandinState& state);
// The skill and plugin store: skill list and detail, plugin list, detail and skill detail, and the files they
// name below "/store/files/" (packages, markdown texts, icons).
void AddStoreRoutes(RouteTable& routes, StandinState& state);
// The experts: list and summon, the storage proxy "/lawyer/fileStorage/s3/download" that answers a role file's
// text by key, and the role files and avatars by address below "/experts/files/".
void AddExpertRoutes(RouteTable& routes, StandinState& state);
// The web host's five pages (each reports its local storage to the log) and their report path.
void AddWebPageRoutes(RouteTable& routes, StandinState& state);

// Mainland mobile numbers as the login screen accepts them: 11 digits, "1" then 3 to 9.
bool IsMobileNumber(const std::string& phone);

}  // namespace dorvane::standin
