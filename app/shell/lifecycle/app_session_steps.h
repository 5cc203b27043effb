#pragma once

// The application root's session steps over the shell's and the chat's services, as the program wires them.
#include "shell/app_root.h"

namespace dorvane {

class BackendServices;
class ChatServices;
class ShellServices;

// `chat` may be null (no chat steps: tests of the shell alone).
AppRoot::SessionSteps shellSessionSteps(BackendServices& backend, ShellServices& shell, ChatServices* chat);

}  // namespace dorvane
