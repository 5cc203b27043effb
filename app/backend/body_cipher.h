#pragma once

// The cipher of the backend's encrypted bodies: AES-128 in ECB mode with PKCS#7 padding (no initialisation
// vector) over the compact JSON text in UTF-8, carried as standard Base64 with padding. ECB is what the backend
// speaks; it is not a choice of ours.
#include <stdexcept>

#include <QByteArray>
#include <QString>

#include "backend/json_text.h"

namespace dorvane {

// A key that is not 16 bytes (an unconfigured build has none), or a ciphertext that does not decrypt.
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BodyCipher {
 public:
  explicit BodyCipher(QByteArray key) : key_(std::move(key)) {}

  bool hasKey() const { return key_.size() == 16; }

  // Base64 of the encrypted compact JSON text of `body`. CipherError without a usable key.
  QString encryptBody(const Json& body) const;
  // The UTF-8 text of the decrypted Base64 `text`; "" for "". FormatError for text that is not Base64,
  // CipherError for a wrong length, a bad padding or a missing key.
  QString decryptBody(const QString& text) const;

  // `body` with "timeStamp" set to `nowMs`; when `encrypt`, instead {"requestData": the encrypted stamped body}.
  Json bodyAesEncrypt(Json body, bool encrypt, qint64 nowMs) const;

 private:
  QByteArray key_;
};

}  // namespace dorvane
