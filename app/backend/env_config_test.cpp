/*
 * Checks the body cipher against known ciphertexts and the configuration against fixed addresses.
 * Each test makes its own objects, so their order does not matter. The last one depends on the
 * build: it looks at the compiled-in API root to decide what to expect.
 */
#include "backend/env_config.h"

#include <gtest/gtest.h>

#include "backend/backend_settings.h"
#include "backend/body_cipher.h"
#include "backend/format_error.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The key the backend's documentation uses as its example; the ciphertexts were made with the openssl tool.
const QByteArray kExampleKey = "7e1b93f0c6a58d24";

TEST(BodyCipherTest, MatchesAes128EcbWithPkcs7AndBase64) {
  const BodyCipher cipher(kExampleKey);
  // The compact text is 33 bytes, padded to 48, which makes 64 Base64 characters. Any change in
  // key order or spacing would change the ciphertext.
  EXPECT_EQ(cipher.encryptBody(Json{{"a", 1}, {"timeStamp", 1767603600000LL}}),
            QStringLiteral("cC5XnIqAinp313FRKokWahekY1OmgWCqjkG6SgfgPzAIQlbf9db4NKhFtLqgq7Zi"));
  EXPECT_EQ(cipher.encryptBody(Json{{"名", "值"}}), QStringLiteral("Oca8rtPM6TEo4662Y7fJtw=="));
  EXPECT_EQ(cipher.decryptBody(QStringLiteral("Oca8rtPM6TEo4662Y7fJtw==")), QStringLiteral("{\"名\":\"值\"}"));
  EXPECT_EQ(cipher.decryptBody(QString()), QString());
  // The time stamp is added even when nothing is encrypted.
  EXPECT_EQ(cipher.bodyAesEncrypt(Json{{"a", 1}}, false, 5), (Json{{"a", 1}, {"timeStamp", 5}}));
  // The old stamp 1 must be replaced, which makes the result equal the first ciphertext above.
  EXPECT_EQ(cipher.bodyAesEncrypt(Json{{"a", 1}, {"timeStamp", 1}}, true, 1767603600000LL),
            (Json{{"requestData", "cC5XnIqAinp313FRKokWahekY1OmgWCqjkG6SgfgPzAIQlbf9db4NKhFtLqgq7Zi"}}));
}

TEST(BodyCipherTest, FaultsAreRaised) {
  const BodyCipher cipher(kExampleKey);
  // These characters have no Latin-1 form, so the text fails as Base64 before the key is used.
  EXPECT_THROW(cipher.decryptBody(QStringLiteral("不是密文")), FormatError);
  EXPECT_THROW(cipher.decryptBody(QStringLiteral("AAAA")), CipherError);  // 3 bytes: not a whole block
  // This key has the right length, so the failure comes from decryption itself, at the padding
  // check.
  EXPECT_THROW(BodyCipher("another-16-chars").decryptBody(QStringLiteral("Oca8rtPM6TEo4662Y7fJtw==")), CipherError);
  EXPECT_THROW(BodyCipher(QByteArray()).encryptBody(Json::object()), CipherError);
  EXPECT_FALSE(BodyCipher("short").hasKey());
}

TEST(EnvConfigTest, LabelsProductionAndPages) {
  struct Case {
    const char* api;
    bool prod;
    const char* label;
  };
  const Case cases[] = {
      {"https://api.example.test/lawyer/", true, ""},
      {"http://127.0.0.1:18461/lawyer/", true, ""},
      {"http://localhost:18461/lawyer/", false, "本地"},
      {"https://api-pre.example.test/lawyer/", false, "预发"},
      {"https://api-dev.example.test/lawyer/", false, "测试"},
      {"https://localhost-dev/lawyer/", false, "本地"},
  };
  for (const Case& c : cases) {
    // Names the address in a failure message, as all rows share the same two checks.
    SCOPED_TRACE(c.api);
    const EnvConfig env{QString::fromLatin1(c.api)};
    EXPECT_EQ(env.isProd(), c.prod);
    EXPECT_EQ(env.envLabel(), QString::fromUtf8(c.label));
  }
  // Two different hosts show which root each page is built on, and the "/" at the end of the web
  // address must not be doubled.
  const EnvConfig env(QStringLiteral("https://api.example.test/lawyer/"), QStringLiteral("https://web.example.test/"));
  EXPECT_EQ(env.paymentAgreementUrl(), QStringLiteral("https://api.example.test/lawyer/vellomir/agreement/payment.html"));
  EXPECT_EQ(env._buildWebPageUrl(QStringLiteral("x.html")), QStringLiteral("https://api.example.test/lawyer/x.html"));
  EXPECT_EQ(env.legalConsultationUrl(), QStringLiteral("https://web.example.test/ai-law"));
  EXPECT_EQ(env.similarCaseSearchUrl(), QStringLiteral("https://web.example.test/ai-case"));
  EXPECT_EQ(env.contractReviewUrl(), QStringLiteral("https://web.example.test/contract-review"));
  EXPECT_EQ(env.intelligentDocumentUrl(), QStringLiteral("https://web.example.test/intelligent-document"));
  // Without a web address the origin is used, and it keeps the port.
  EXPECT_EQ(EnvConfig(QStringLiteral("http://localhost:9/lawyer/")).webBaseUrl(), QStringLiteral("http://localhost:9"));
  // Just one "/" is removed, and empty text stays empty.
  EXPECT_EQ(EnvConfig::_normalizeUrl(QStringLiteral("a//")), QStringLiteral("a/"));
  EXPECT_EQ(EnvConfig::_normalizeUrl(QString()), QString());
}

TEST(EnvConfigTest, AnUnconfiguredBuildSpeaksToTheLocalStandin) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("DORVANE_STANDIN_PORT"), QStringLiteral("23456"));
  const EnvConfig withPort = EnvConfig::fromBuildSettings(environment);
  // The API root is fixed when the program is built, so a given build runs just one of these
  // branches.
  if (QString::fromUtf8(backend_settings::kApiBaseUrl).isEmpty()) {
    EXPECT_EQ(withPort.apiBaseUrl(), QStringLiteral("http://localhost:23456/lawyer/"));
    EXPECT_EQ(withPort.envLabel(), QStringLiteral("本地"));
    EXPECT_FALSE(withPort.isProd());
    // Text that is not a number falls back to the build's default port.
    environment.insert(QStringLiteral("DORVANE_STANDIN_PORT"), QStringLiteral("not-a-port"));
    EXPECT_EQ(EnvConfig::fromBuildSettings(environment).apiBaseUrl(),
              QStringLiteral("http://localhost:%1/lawyer/").arg(backend_settings::kStandinDefaultPort));
    // An empty environment is passed in, so a variable set on the test machine cannot change the
    // result.
    EXPECT_EQ(EnvConfig::fromBuildSettings(QProcessEnvironment()).apiBaseUrl(),
              QStringLiteral("http://localhost:%1/lawyer/").arg(backend_settings::kStandinDefaultPort));
  } else {
    // A configured build never reads the variable.
    EXPECT_EQ(withPort.apiBaseUrl(), QString::fromUtf8(backend_settings::kApiBaseUrl));
  }
}

}  // namespace
}  // namespace dorvane
