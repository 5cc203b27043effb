#pragma once

#include <memory>
#include <string>

namespace borvik::testing {

// An RSA key pair made for one test run (no key material lives in the repository), with the receiving side
// of the hybrid body encryption: what a backend holding the private key does with an encrypted request.
class TestRsaKey {
 public:
  explicit TestRsaKey(int bits = 2048);
  ~TestRsaKey();
  TestRsaKey(const TestRsaKey&) = delete;
  TestRsaKey& operator=(const TestRsaKey&) = delete;

  // PEM SubjectPublicKeyInfo ("BEGIN PUBLIC KEY"), the form providers are configured with.
  std::string PublicPem() const;
  // PEM PKCS#8 ("BEGIN PRIVATE KEY").
  std::string PrivatePem() const;

  // The plain body of a hybrid-encrypted request: `encrypted_key` and `encrypted_iv` are the Base64 values of
  // the "X-AES-Key" and "X-AES-IV" headers (RSA-OAEP with SHA-256), `ciphertext` the AES-256-CBC body.
  // Throws std::runtime_error when any step fails.
  std::string DecryptBody(const std::string& encrypted_key, const std::string& encrypted_iv,
                          const std::string& ciphertext) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace borvik::testing
