#pragma once

// The chat-side writes of the expert store's summon, filled from the chat destination: the home draft's stored
// input, the shown session key and the workspace host's fresh draft.
#include "account/experts/expert_store_controller.h"

namespace dorvane {

class ChatDestination;
class ChatServices;

ExpertDraftPorts expertDraftPortsFor(ChatServices& chat, ChatDestination& destination);

}  // namespace dorvane
