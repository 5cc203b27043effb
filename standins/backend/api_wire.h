#pragma once

// Bodies on the wire: a request body as the client sent it (encrypted as {"requestData": Base64} on the encrypted
// paths of a production host), and answers written back in the same form.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "body_cipher.h"

namespace dorvane::standin {

struct DecodedBody {
  std::string text;      // the plaintext body (decrypted when it arrived encrypted)
  nlohmann::json value;  // the body as JSON; null when empty or not JSON
  bool is_json = false;
  bool encrypted = false;  // it arrived as {"requestData": …} and was decrypted
  std::string error;       // why a body that had to be encrypted could not be read; empty when fine
};

// `expect_encrypted`: the path is an encrypted one and the host a production one.
DecodedBody DecodeRequestBody(std::string_view raw, bool expect_encrypted, const BodyCipher& cipher);

// Writes `body` as the answer: a 2xx answer that must be encrypted goes out as the Base64 ciphertext of its compact
// JSON text, as text/plain; everything else as application/json.
void WriteJsonAnswer(httplib::Response& response, int status, const nlohmann::json& body, bool encrypt,
                     const BodyCipher& cipher);

}  // namespace dorvane::standin
