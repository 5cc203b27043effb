/*
 * Makes an RSA key pair with OpenSSL, writes either half as PEM, and undoes a hybrid encryption
 * with the private half. DecryptBody first recovers the AES key and the IV, each from its own
 * Base64 text, and then decrypts the body with them. OpenSSL objects sit in owners that free them
 * also when a step throws.
 */
#include "testing/test_rsa_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

namespace borvik::testing {

// Defined here so that the header needs no OpenSSL types. EVP_PKEY_free accepts null, so a Key
// left empty by a failed generation can still be destroyed.
struct TestRsaKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

template <typename Write>
std::string ToPem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || write(bio.get()) != 1) throw std::runtime_error("TestRsaKey: cannot write PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The BIO still owns `data`, so the text is copied before the BIO is freed.
  return std::string(data, static_cast<size_t>(size));
}

std::string DecodeBase64(const std::string& text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0 || text.size() % 4 != 0) throw std::runtime_error("TestRsaKey: bad Base64");
  // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is dropped for each trailing
  // '='. "TQ==" decodes to 3 bytes, of which 3 - 2 = 1 is data.
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(size) - padding);
}

}  // namespace

TestRsaKey::TestRsaKey(int bits) : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (key_->pkey == nullptr) throw std::runtime_error("TestRsaKey: key generation failed");
}

// Defaulted here, where Key is complete, because unique_ptr needs the full type to delete it.
TestRsaKey::~TestRsaKey() = default;

std::string TestRsaKey::PublicPem() const {
  return ToPem([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key_->pkey); });
}

std::string TestRsaKey::PrivatePem() const {
  return ToPem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key_->pkey, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

std::string TestRsaKey::DecryptBody(const std::string& encrypted_key, const std::string& encrypted_iv,
                                    const std::string& ciphertext) const {
  auto rsa_decrypt = [&](const std::string& base64) {
    const std::string data = DecodeBase64(base64);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key_->pkey, nullptr),
                                                                     &EVP_PKEY_CTX_free);
    size_t size = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size()) != 1) {
      throw std::runtime_error("TestRsaKey: RSA set-up failed");
    }
    // The call with a null output gave just an upper bound; the second call sets `size` to the
    // real length. With a 2048-bit key, 256 bytes shrink to 32 for the AES key.
    std::string out(size, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
      throw std::runtime_error("TestRsaKey: RSA decryption failed");
    }
    out.resize(size);
    return out;
  };
  const std::string aes_key = rsa_decrypt(encrypted_key);
  const std::string iv = rsa_decrypt(encrypted_iv);
  // The cipher set-up reads 32 and 16 bytes through bare pointers, so a shorter string would be
  // read past its end.
  if (aes_key.size() != 32 || iv.size() != 16) throw std::runtime_error("TestRsaKey: wrong key or IV size");

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string plain(ciphertext.size() + 16, '\0');
  int written = 0;
  int final_written = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(aes_key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                        reinterpret_cast<const unsigned char*>(ciphertext.data()),
                        static_cast<int>(ciphertext.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &final_written) != 1) {
    throw std::runtime_error("TestRsaKey: AES decryption failed");
  }
  // Update holds back the last block, and Final writes it after the first `written` bytes without
  // its padding. A 20-byte body in 32 bytes of ciphertext gives 16 + 4.
  plain.resize(static_cast<size_t>(written + final_written));
  return plain;
}

}  // namespace borvik::testing
