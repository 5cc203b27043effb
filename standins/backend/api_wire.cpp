/*
 * Translates between HTTP bodies and JSON in both directions, applying the body cipher where the
 * caller asks for it. A body that cannot be decrypted is reported through the result's error text,
 * not by an exception.
 */
#include "api_wire.h"

#include "json_text.h"

namespace dorvane::standin {

DecodedBody DecodeRequestBody(std::string_view raw, bool expect_encrypted, const BodyCipher& cipher) {
  DecodedBody decoded;
  if (!expect_encrypted) {
    decoded.text = std::string(raw);
  } else {
    std::optional<nlohmann::json> outer = ParseJson(raw);
    // The contains check must come before operator[], which would insert a null member into the
    // parsed object if the key were missing.
    if (!outer || !outer->is_object() || !outer->contains("requestData") || !(*outer)["requestData"].is_string()) {
      decoded.text = std::string(raw);
      decoded.error = "body is not encrypted";
    } else {
      try {
        decoded.text = cipher.Decrypt((*outer)["requestData"].get<std::string>());
        decoded.encrypted = true;
      } catch (const CipherError& e) {
        // The raw text is kept and still parsed below, so a result can hold valid JSON and an
        // error at once; is_json alone does not mean the body was acceptable.
        decoded.text = std::string(raw);
        decoded.error = std::string("body does not decrypt: ") + e.what();
      }
    }
  }
  if (decoded.text.empty()) return decoded;
  if (std::optional<nlohmann::json> value = ParseJson(decoded.text)) {
    decoded.value = std::move(*value);
    decoded.is_json = true;
  } else if (decoded.encrypted) {
    decoded.error = "decrypted body is not JSON";
  }
  return decoded;
}

void WriteJsonAnswer(httplib::Response& response, int status, const nlohmann::json& body, bool encrypt,
                     const BodyCipher& cipher) {
  response.status = status;
  const std::string text = DumpJson(body);
  // Errors stay readable JSON even on encrypted paths: a 403 with encrypt set skips the cipher.
  if (encrypt && status >= 200 && status < 300) {
    response.set_content(cipher.Encrypt(text), "text/plain; charset=utf-8");
  } else {
    response.set_content(text, "application/json; charset=utf-8");
  }
}

}  // namespace dorvane::standin
