#pragma once

// Everything the stand-in's routes, test API and console share. Each part guards itself.

#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <vector>

#include "accounts.h"
#include "body_cipher.h"
#include "clock.h"
#include "detail_scripts.h"
#include "expert_catalog.h"
#include "model_catalog.h"
#include "mcp_scripts.h"
#include "model_tokens.h"
#include "overrides.h"
#include "qr_logins.h"
#include "request_log.h"
#include "settings.h"
#include "sms_codes.h"
#include "stop_signal.h"
#include "store_catalog.h"
#include "update_package.h"

namespace dorvane::standin {

struct StandinOptions {
  std::string aes_key;            // 16 characters; the body cipher's key
  std::string sms_key;            // the SMS signing key
  std::string upstream_url;       // an OpenAI-compatible base address ("…/v1"); empty: the echo model answers
  std::string upstream_key;       // bearer token for the upstream; may be empty
  std::vector<ModelSpec> models;  // empty: the echo models
  std::string archives_dir;       // served below "/archives/"; empty: none
  std::string web_link;           // the address the web pages link to as "another site"; empty: no link
  Settings settings;
};

struct StandinState {
  StandinState(StandinOptions options, std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock);

  const StandinOptions options;
  const BodyCipher cipher;
  const std::shared_ptr<spdlog::logger> log;
  const std::shared_ptr<const Clock> clock;
  const std::vector<ModelSpec> models;

  SettingsStore settings;
  Accounts accounts;
  SmsCodes sms;
  QrLogins qr;
  ModelTokens model_tokens;
  RequestLog requests;
  Overrides overrides;
  McpScripts mcp;
  DetailScripts details;
  StoreCatalog store;
  ExpertCatalog experts;
  UpdatePackages updates;
  StopSignal stop;
};

}  // namespace dorvane::standin
