/*
 * Implements the Base64 codec and the AES-128-ECB cipher that BodyCipher joins: encryption runs
 * the cipher and then encodes, decryption decodes and then runs the cipher. Failures surface as
 * CipherError. Every operation uses a fresh OpenSSL context and only reads the key, so one
 * BodyCipher can serve several threads.
 */
#include "body_cipher.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

namespace dorvane::standin {
namespace {

// A character's position is its 6-bit value; DecodeDigit is the inverse and must change together
// with it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63, or -1 for anything else. That includes "=", which Base64Decode has to handle
// before calling here.
int DecodeDigit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// OpenSSL takes the key as a bare pointer and reads 16 bytes from it, so the length must be
// checked beforehand, as the BodyCipher constructor does.
std::string RunCipher(const std::string& key, std::string_view input, bool encrypt) {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw CipherError("cipher context unavailable");
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key_bytes, nullptr, encrypt ? 1 : 0) != 1) {
    throw CipherError("cipher initialisation failed");
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 5 bytes become 16, and 16 bytes
  // become 32.
  std::string output(input.size() + 16, '\0');
  int written = 0;
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1) {
    throw CipherError("cipher update failed");
  }
  int final_written = 0;
  // When encrypting, this writes the padded last block; when decrypting, it checks and strips the
  // padding. A wrong key usually shows up only here.
  if (EVP_CipherFinal_ex(context.get(), out + written, &final_written) != 1) {
    throw CipherError(encrypt ? "encryption failed" : "bad ciphertext length or padding");
  }
  output.resize(static_cast<size_t>(written + final_written));
  return output;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t stop bytes from 0x80 up being sign-extended and spilling into the other
    // positions. "Man" becomes "TWFu".
    uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                 static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte fills two characters and two leftover bytes fill three: "M" gives "TQ=="
    // and "Ma" gives "TWE=".
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) throw CipherError("Base64 length is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> digits{};
    int padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding counts only in the last two places of the final group. Elsewhere "=" falls through
      // and is refused, as in "A===", where the second character fails the alphabet check.
      if (c == '=' && last && j >= 2) {
        digits[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) throw CipherError("Base64 padding in the middle");
      digits[j] = DecodeDigit(c);
      if (digits[j] < 0) throw CipherError("character outside the Base64 alphabet");
    }
    // Padding contributes zero bits, and each "=" drops one output byte: "AP8=" has the digits 0,
    // 15, 60, 0 and yields the two bytes 00 FF.
    const uint32_t n = (digits[0] << 18) | (digits[1] << 12) | (digits[2] << 6) | digits[3];
    out += static_cast<char>((n >> 16) & 0xff);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (padding < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

BodyCipher::BodyCipher(std::string key) : key_(std::move(key)) {
  if (key_.size() != 16) throw CipherError("the AES key must be 16 bytes");
}

std::string BodyCipher::Encrypt(std::string_view plaintext) const {
  return Base64Encode(RunCipher(key_, plaintext, true));
}

std::string BodyCipher::Decrypt(std::string_view base64) const {
  // Encrypt turns even an empty text into a full padding block, so an empty ciphertext has no
  // block to unpad and would fail in the final cipher step.
  if (base64.empty()) return "";
  return RunCipher(key_, Base64Decode(base64), false);
}

}  // namespace dorvane::standin
