/*
 * Encrypts a request body under a one-time AES key, then wraps that key and the IV with an RSA
 * public key given as PEM. HybridEncryption::Encrypt drives the steps: it draws the key, encrypts
 * the body, sends key and IV separately through RSA, and turns only those two results into Base64.
 * The static methods share nothing but OpenSSL's per-thread error queue, which GetOpenSSLError and
 * PublicEncrypt empty when they report a failure.
 */
#include "providers/request_encryption.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace borvik {
namespace {

constexpr size_t kAesKeySize = 32;
// Also the AES block size, so EncryptCbc uses it as the room for padding too.
constexpr size_t kAesIvSize = 16;
// OpenSSL's update and write calls take int lengths; larger inputs go through in slices of this size.
constexpr size_t kMaxSlice = size_t{1} << 30;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
// Frees the whole chain from its head, so one owner in Encode also covers the memory sink pushed
// onto it.
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};

// The calling thread's oldest pending OpenSSL error; the rest of the queue is dropped so that it cannot be
// reported later against an unrelated failure.
std::string GetOpenSSLError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof(text));
  return text;
}

// Only the PEM SubjectPublicKeyInfo block ("PUBLIC KEY") is read; OpenSSL's generic key readers would also
// take the RSA-only PKCS#1 form.
std::unique_ptr<EVP_PKEY, PkeyDeleter> ReadPublicKeyPem(const std::string& pem) {
  // BIO_new_mem_buf takes an int length and reads a negative one as "up to the terminating zero",
  // so a larger size must not reach the cast.
  if (pem.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  unsigned char* der = nullptr;
  long der_length = 0;
  // Blocks with other names are skipped, so an empty text or a private key PEM finds no match and
  // ends here.
  if (PEM_bytes_read_bio(&der, &der_length, nullptr, PEM_STRING_PUBLIC, bio.get(), nullptr, nullptr) != 1) {
    return nullptr;
  }
  // d2i_PUBKEY advances the pointer it is given; `der` keeps the start of the buffer for
  // OPENSSL_free.
  const unsigned char* cursor = der;
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(d2i_PUBKEY(nullptr, &cursor, der_length));
  OPENSSL_free(der);
  return key;
}

std::string ToBase64String(std::span<const uint8_t> bytes) {
  CryptoBytes encoded;
  Base64Cryptography::Encode(bytes, encoded);
  return std::string(encoded.begin(), encoded.end());
}

}  // namespace

CryptoBytes AesCryptography::GenerateKey() {
  CryptoBytes key(kAesKeySize);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    throw std::runtime_error("AesCryptography::GenerateKey: RAND_bytes failed: " + GetOpenSSLError());
  }
  return key;
}

AesCbcResult AesCryptography::EncryptCbc(std::span<const uint8_t> plaintext, std::span<const uint8_t> key) {
  // OpenSSL gets only a pointer to the key and reads 32 bytes from it, so a shorter span would be
  // read past its end.
  if (key.size() != kAesKeySize) throw std::runtime_error("AesCryptography::Encrypt: key must be 32 bytes");
  AesCbcResult result;
  result.iv.resize(kAesIvSize);
  if (RAND_bytes(result.iv.data(), static_cast<int>(result.iv.size())) != 1) {
    throw std::runtime_error("AesCryptography::Encrypt: RAND_bytes (IV) failed: " + GetOpenSSLError());
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("AesCryptography::Encrypt: EVP_CIPHER_CTX_new failed");
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), result.iv.data()) != 1) {
    throw std::runtime_error("AesCryptography::Encrypt: EVP_EncryptInit_ex failed: " + GetOpenSSLError());
  }
  // PKCS#7 adds 1 to 16 bytes. A 10-byte body gets 26 bytes of room and is trimmed to 16 below; a
  // 16-byte body needs all 32.
  result.ciphertext.resize(plaintext.size() + kAesIvSize);
  size_t written = 0;
  // The context carries an incomplete block from one slice to the next, so `written` follows
  // out_len, not the slice size. An empty body skips the loop, and the final call alone writes one
  // block of padding.
  for (size_t offset = 0; offset < plaintext.size(); offset += kMaxSlice) {
    const size_t slice = std::min(kMaxSlice, plaintext.size() - offset);
    int out_len = 0;
    if (EVP_EncryptUpdate(ctx.get(), result.ciphertext.data() + written, &out_len, plaintext.data() + offset,
                          static_cast<int>(slice)) != 1) {
      throw std::runtime_error("AesCryptography::Encrypt: EVP_EncryptUpdate failed: " + GetOpenSSLError());
    }
    written += static_cast<size_t>(out_len);
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), result.ciphertext.data() + written, &final_len) != 1) {
    throw std::runtime_error("AesCryptography::Encrypt: EVP_EncryptFinal_ex failed: " + GetOpenSSLError());
  }
  result.ciphertext.resize(written + static_cast<size_t>(final_len));
  return result;
}

CryptoBytes RSACryptography::PublicEncrypt(std::span<const uint8_t> data, const std::string& public_key_pem) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key = ReadPublicKeyPem(public_key_pem);
  // The error texts are fixed; clear what OpenSSL queued so it does not surface elsewhere.
  auto fail = [](const char* message) {
    ERR_clear_error();
    return std::runtime_error(message);
  };
  if (!key) throw fail("RSACryptography::PublicEncrypt: failed to load public key");
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx) throw fail("RSACryptography::PublicEncrypt: EVP_PKEY_CTX_new failed");
  if (EVP_PKEY_encrypt_init(ctx.get()) <= 0) throw fail("RSACryptography::PublicEncrypt: EVP_PKEY_encrypt_init failed");
  // The padding mode has to come first: OpenSSL refuses an OAEP digest while another padding is
  // set.
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0) {
    throw fail("RSACryptography::PublicEncrypt: set_rsa_padding (OAEP) failed");
  }
  if (EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0) {
    throw fail("RSACryptography::PublicEncrypt: set_rsa_oaep_md (SHA-256) failed");
  }
  size_t out_len = 0;
  // With no output buffer the call only reports the room needed, the modulus size: 256 bytes for a
  // 2048-bit key. OAEP with SHA-256 takes 66 of those, leaving 190 for data, ample for the 32-byte
  // key or 16-byte IV.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, data.data(), data.size()) <= 0) {
    throw fail("RSACryptography::PublicEncrypt: EVP_PKEY_encrypt (size query) failed");
  }
  CryptoBytes out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, data.data(), data.size()) <= 0) {
    throw fail("RSACryptography::PublicEncrypt: EVP_PKEY_encrypt failed");
  }
  out.resize(out_len);
  return out;
}

void Base64Cryptography::Encode(std::span<const uint8_t> input, CryptoBytes& output) {
  output.clear();
  std::unique_ptr<BIO, BioDeleter> chain(BIO_new(BIO_f_base64()));
  BIO* sink = BIO_new(BIO_s_mem());
  // The sink belongs to nobody until BIO_push, so this branch frees it by hand; BIO_free accepts
  // null.
  if (!chain || sink == nullptr) {
    BIO_free(sink);
    throw std::bad_alloc();
  }
  BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
  BIO_push(chain.get(), sink);
  for (size_t offset = 0; offset < input.size();) {
    const size_t slice = std::min(kMaxSlice, input.size() - offset);
    const int n = BIO_write(chain.get(), input.data() + offset, static_cast<int>(slice));
    if (n <= 0) throw std::bad_alloc();
    offset += static_cast<size_t>(n);
  }
  (void)BIO_flush(chain.get());
  // The flush has written out the last incomplete group with its "=" padding. `data` points into
  // the sink's own buffer, so the bytes are copied before the chain is freed.
  char* data = nullptr;
  const long size = BIO_get_mem_data(sink, &data);
  if (size > 0) output.assign(data, data + size);
}

HybridEncryptResult HybridEncryption::Encrypt(const std::string& plaintext, const std::string& public_key_pem) {
  CryptoBytes key = AesCryptography::GenerateKey();
  const AesCbcResult aes =
      AesCryptography::EncryptCbc(std::span(reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size()), key);
  const CryptoBytes encrypted_key = RSACryptography::PublicEncrypt(key, public_key_pem);
  const CryptoBytes encrypted_iv = RSACryptography::PublicEncrypt(aes.iv, public_key_pem);
  // Both wraps are done and the raw key is not needed again; unlike a plain memset, this wipe is
  // not optimised away.
  OPENSSL_cleanse(key.data(), key.size());
  HybridEncryptResult result;
  result.encrypted_key = ToBase64String(encrypted_key);
  result.encrypted_iv = ToBase64String(encrypted_iv);
  result.ciphertext.assign(aes.ciphertext.begin(), aes.ciphertext.end());
  return result;
}

}  // namespace borvik
