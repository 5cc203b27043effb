/*
 * Turns arguments and environment variables into start-up settings. ParseCommandLine walks the
 * arguments once, stores each value as it goes and returns a text at the first problem, so options
 * before a bad one are already set in the output. ReadKeys instead checks both required keys
 * before it stores anything. In both, an empty text means success.
 */
#include "command_line.h"

#include <charconv>
#include <filesystem>

#include "chat_relay.h"

namespace dorvane::standin {
namespace {

// The number must fill the whole text: "80x" stops at the "x" and is refused, and "-1" parses but
// is out of range. The port is written only on success.
bool ParsePort(const std::string& text, int& port) {
  int value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

std::string Usage(const std::string& program) {
  return "usage: " + program +
         " [--port N] [--upstream URL --model ID[=NAME]...] [--model ID[=NAME]...] [--latest-version V]"
         " [--archives DIR] [--no-console]\n"
         "  --port N            listen on 127.0.0.1:N; 0 (the default) picks a free port. The port is the first\n"
         "                      line of standard output.\n"
         "  --upstream URL      relay the chat endpoint to this OpenAI-compatible base address (e.g.\n"
         "                      http://127.0.0.1:8080/v1); without it an echo model answers\n"
         "  --model ID[=NAME]   a model to list and serve (repeatable); needed with --upstream\n"
         "  --latest-version V  the release the update check offers (default 0.0.0)\n"
         "  --archives DIR      serve the files below DIR at /archives/<path> (runtime archives)\n"
         "  --no-console        do not read commands from standard input\n"
         "environment:\n"
         "  " +
         std::string(kAesKeyVariable) +
         "   the body cipher's key, 16 characters (required)\n"
         "  " +
         std::string(kSmsKeyVariable) +
         "   the SMS signing key (required)\n"
         "  " +
         std::string(kUpstreamKeyVariable) + "  bearer token for the upstream (optional)\n";
}

std::string ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& out) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (option == "--help" || option == "-h") {
      // Parsing goes on, so a bad argument after this one is still reported.
      out.help = true;
    } else if (option == "--no-console") {
      out.console = false;
    } else if (option == "--port" || option == "--upstream" || option == "--model" || option == "--latest-version" ||
               option == "--archives") {
      if (!has_value) return option + " needs a value";
      // Moves past the value so the loop continues with the next option. The value is taken as it
      // stands: in "--port --no-console" the second word is the port text and fails the check.
      const std::string& value = arguments[++i];
      if (option == "--port" && !ParsePort(value, out.port)) return "--port needs a number from 0 to 65535";
      if (option == "--upstream") {
        // Called only for its checks; the parts are dropped and the full address is stored.
        // ChatRelay splits it again with the same function.
        try {
          SplitBaseUrl(value);
        } catch (const std::invalid_argument& e) {
          return std::string("--upstream: ") + e.what();
        }
        out.options.upstream_url = value;
      }
      if (option == "--model") {
        // "=NAME" would leave the id empty.
        if (value.empty() || value[0] == '=') return "--model needs an id";
        out.options.models.push_back(ModelFromArgument(value));
      }
      if (option == "--latest-version") out.options.settings.latest_version = value;
      if (option == "--archives") {
        std::error_code error;
        // With the error code given, a failed lookup does not throw but counts as no folder. The
        // absolute path stays right if the working directory changes later.
        if (!std::filesystem::is_directory(value, error)) return "--archives needs an existing folder: " + value;
        out.options.archives_dir = std::filesystem::absolute(value, error).string();
      }
    } else {
      return "unknown argument: " + option;
    }
  }
  // Checked after the loop because the options may come in any order.
  if (!out.options.upstream_url.empty() && out.options.models.empty()) {
    return "--upstream needs at least one --model to list";
  }
  return "";
}

std::string ReadKeys(const std::function<const char*(const char*)>& getenv, StandinOptions& options) {
  const char* aes_key = getenv(kAesKeyVariable);
  const char* sms_key = getenv(kSmsKeyVariable);
  // A variable that is set but empty is treated like a missing one.
  if (aes_key == nullptr || *aes_key == '\0') {
    return std::string(kAesKeyVariable) + " is not set: give the backend's 16-character AES key in the environment";
  }
  // size() counts bytes, and 16 bytes is the key length of AES-128.
  if (std::string(aes_key).size() != 16) {
    return std::string(kAesKeyVariable) + " must be exactly 16 characters (it has " +
           std::to_string(std::string(aes_key).size()) + ")";
  }
  if (sms_key == nullptr || *sms_key == '\0') {
    return std::string(kSmsKeyVariable) + " is not set: give the SMS signing key in the environment";
  }
  options.aes_key = aes_key;
  options.sms_key = sms_key;
  // When the variable is missing, the option keeps the value it had.
  if (const char* upstream_key = getenv(kUpstreamKeyVariable)) options.upstream_key = upstream_key;
  return "";
}

}  // namespace dorvane::standin
