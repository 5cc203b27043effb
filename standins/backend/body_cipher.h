#pragma once

// The backend's body cipher: AES-128 in ECB mode with PKCS#7 padding, the ciphertext carried as standard Base64
// with padding. The client encrypts request bodies and decrypts answers of the encrypted paths with the same key.

#include <stdexcept>
#include <string>
#include <string_view>

namespace dorvane::standin {

// Raised for a wrong key length, bad Base64 or a ciphertext that does not decrypt (length, padding).
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, length a multiple of 4, padding only at the end.
std::string Base64Decode(std::string_view text);

class BodyCipher {
 public:
  // `key` must be exactly 16 bytes.
  explicit BodyCipher(std::string key);

  // Base64 of the AES encryption of `plaintext`.
  std::string Encrypt(std::string_view plaintext) const;
  // The plaintext of a Base64 ciphertext; "" for "".
  std::string Decrypt(std::string_view base64) const;

 private:
  std::string key_;
};

}  // namespace dorvane::standin
