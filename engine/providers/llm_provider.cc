/*
 * Prepares the header list and body of a provider request, passing the body through when no public
 * key is set and otherwise replacing it with ciphertext and adding the key and IV headers.
 */
#include "providers/llm_provider.h"

#include <new>
#include <stdexcept>

#include "providers/request_encryption.h"

namespace borvik {
namespace {

void AppendHeader(CurlSlist& list, const std::string& line) {
  // Callers get a runtime_error with a message instead of a bare bad_alloc when the list cannot
  // grow.
  try {
    list.Append(line);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Failed to append CURL header");
  }
}

}  // namespace

std::tuple<CurlSlist, std::string> LLMProvider::BuildRequestHeadersAndBody(
    std::string body, const std::vector<std::string>& headers, const std::shared_ptr<spdlog::logger>& logger,
    bool streaming) const {
  const bool encrypt = !encryption_public_key_.empty();
  CurlSlist list;
  AppendHeader(list, encrypt ? "Content-Type: application/octet-stream" : "Content-Type: application/json");
  for (const std::string& line : headers) AppendHeader(list, line);
  if (!encrypt) return {std::move(list), std::move(body)};

  // The key and IV headers below belong to this ciphertext, so all three must come from the same
  // call.
  HybridEncryptResult encrypted = HybridEncryption::Encrypt(body, encryption_public_key_);
  AppendHeader(list, "X-AES-Key: " + encrypted.encrypted_key);
  AppendHeader(list, "X-AES-IV: " + encrypted.encrypted_iv);
  if (logger) {
    if (streaming) {
      logger->debug("{} streaming request body encrypted with hybrid encryption", GetProviderName());
    } else {
      logger->debug("{} request body encrypted with hybrid encryption", GetProviderName());
    }
  }
  return {std::move(list), std::move(encrypted.ciphertext)};
}

}  // namespace borvik
