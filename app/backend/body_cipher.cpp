/*
 * Turns JSON bodies into encrypted Base64 text and back. Both directions pass through one helper
 * that runs OpenSSL's cipher over the whole input, and bodyAesEncrypt stamps a body before it
 * wraps the ciphertext. The key is the only state, so calls may come in any order.
 */
#include "backend/body_cipher.h"

#include <memory>

#include <openssl/evp.h>

#include "backend/format_error.h"

namespace dorvane {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray runCipher(const QByteArray& key, const QByteArray& input, bool encrypt) {
  // Checked at each use because an object with an empty key may exist. OpenSSL reads 16 bytes from
  // the pointer whatever the array's length, so a shorter key must not get past here.
  if (key.size() != 16) throw CipherError("the backend body key is not configured (16 characters needed)");
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw CipherError("cannot create a cipher context");
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr, encrypt ? 1 : 0) != 1) {
    throw CipherError("cannot initialise AES-128-ECB");
  }
  // Padding adds 1 to 16 bytes: 13 bytes become 16, and 16 become 32. One extra block is therefore
  // room enough.
  QByteArray output(input.size() + 16, Qt::Uninitialized);
  int written = 0;
  int finalWritten = 0;
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) {
    throw CipherError(encrypt ? "encryption failed" : "decryption failed (wrong key, length or padding)");
  }
  output.resize(written + finalWritten);
  return output;
}

}  // namespace

QString BodyCipher::encryptBody(const Json& body) const {
  return QString::fromLatin1(runCipher(key_, dumpJson(body), true).toBase64());
}

QString BodyCipher::decryptBody(const QString& text) const {
  if (text.isEmpty()) return QString();
  // Characters outside Latin-1 become "?", which Base64 does not have, so they end in the
  // FormatError too.
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) {
    throw FormatError(QStringLiteral("Invalid Base64 text"), std::nullopt, text);
  }
  return QString::fromUtf8(runCipher(key_, decoded.decoded, false));
}

Json BodyCipher::bodyAesEncrypt(Json body, bool encrypt, qint64 nowMs) const {
  // Replaces a "timeStamp" the body already has.
  body["timeStamp"] = nowMs;
  if (!encrypt) return body;
  Json sealed = Json::object();
  sealed["requestData"] = utf8(encryptBody(body));
  return sealed;
}

}  // namespace dorvane
