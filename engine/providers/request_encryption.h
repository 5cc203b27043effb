#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Hybrid encryption of request bodies: AES-256-CBC over the body, RSA-OAEP (SHA-256) over the AES key and IV.
// The header list and body of a request are built by LLMProvider::BuildRequestHeadersAndBody.

namespace borvik {

using CryptoBytes = std::vector<uint8_t>;

struct AesCbcResult {
  CryptoBytes ciphertext;
  CryptoBytes iv;  // 16 bytes
};

struct HybridEncryptResult {
  std::string encrypted_key;  // Base64 of the RSA-encrypted AES key
  std::string encrypted_iv;   // Base64 of the RSA-encrypted IV
  std::string ciphertext;     // raw AES-256-CBC bytes, not Base64
};

// Every operation throws std::runtime_error on failure.
class AesCryptography {
 public:
  // 32 random bytes.
  static CryptoBytes GenerateKey();
  // AES-256-CBC with PKCS#7 padding under a fresh random IV; `key` must be 32 bytes.
  static AesCbcResult EncryptCbc(std::span<const uint8_t> plaintext, std::span<const uint8_t> key);
};

class RSACryptography {
 public:
  // RSA-OAEP (SHA-256 digest and MGF1, no label) under a PEM SubjectPublicKeyInfo key.
  static CryptoBytes PublicEncrypt(std::span<const uint8_t> data, const std::string& public_key_pem);
};

class Base64Cryptography {
 public:
  // Standard alphabet with "=" padding, no line breaks; `output` is replaced.
  static void Encode(std::span<const uint8_t> input, CryptoBytes& output);
};

class HybridEncryption {
 public:
  static HybridEncryptResult Encrypt(const std::string& plaintext, const std::string& public_key_pem);
};

}  // namespace borvik
