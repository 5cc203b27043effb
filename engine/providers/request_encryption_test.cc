/*
 * Checks the hybrid encryption from three sides: the AES, RSA and Base64 helpers, the combined
 * result, and the headers and body that LLMProvider builds with it. The main proof is a round trip
 * in which the openssl command-line tool, not this library, undoes the encryption with the private
 * key. Tests that need the key pair use the RequestEncryptionTest fixture, which makes it once and
 * gives each test its own temporary directory. Where the tool is absent, the round trips are left
 * out and the other checks still run.
 */
#include "providers/request_encryption.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "providers/llm_provider.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Two digits a byte, high half first, as the tool's -K and -iv options expect: byte 0xa7 becomes
// "a7". The loop variable is unsigned because a negative char would index before kDigits.
std::string ToHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Keeps spaces and shell characters in a path literal; the path itself must hold no single quote.
std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The shell returns a non-zero status when it cannot find the program, so 0 means the tool is
// there and runs.
bool HaveOpensslTool() { return std::system("openssl version > /dev/null 2>&1") == 0; }

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The public key is written as SubjectPublicKeyInfo, the one form PublicEncrypt reads. The private
// key is written without a cipher, so the tool asks for no passphrase.
std::string WritePem(EVP_PKEY* key, bool private_key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  const int ok = private_key ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio.get(), key);
  if (ok != 1) throw std::runtime_error("cannot write PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // Copied here because `data` points into the BIO, which is freed on return.
  return std::string(data, static_cast<size_t>(size));
}

// The overrides do nothing and only make the class concrete; the tests call what it inherits from
// LLMProvider. The name "stub" turns up in the expected log lines.
class StubProvider : public LLMProvider {
 public:
  ChatCompletionResponse ChatCompletion(const ChatCompletionRequest&, const std::vector<std::string>&,
                                        const CancelPredicate&) override {
    return {};
  }
  void ChatCompletionStream(const ChatCompletionRequest&, const ChunkCallback&, const std::vector<std::string>&,
                            const CancelPredicate&) override {}
  std::string GetProviderName() const override { return "stub"; }
};

std::vector<std::string> HeaderLines(const CurlSlist& list) {
  std::vector<std::string> lines;
  for (const curl_slist* node = list.get(); node != nullptr; node = node->next) lines.emplace_back(node->data);
  return lines;
}

// Matches the name with its exact case and only at the start of a line. A missing header gives an
// empty string, which then fails the callers' size checks.
std::string HeaderValue(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return {};
}

// One RSA key pair for the whole run; no key material lives in the repository.
class RequestEncryptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(2048));
    ASSERT_TRUE(key);
    private_pem_ = new std::string(WritePem(key.get(), true));
    public_pem_ = new std::string(WritePem(key.get(), false));
  }
  static void TearDownTestSuite() {
    delete private_pem_;
    delete public_pem_;
    private_pem_ = public_pem_ = nullptr;
  }

  // What a receiver holding the private key reads, recovered with the openssl command-line tool alone.
  std::string DecryptWithOpensslTool(const std::string& key_b64, const std::string& iv_b64,
                                     const std::string& ciphertext) {
    const auto private_key = dir_.WriteFile("private.pem", *private_pem_);
    // Undoes one header value: Base64 to wrapped bytes, then RSA to the raw key or IV. -A makes
    // the tool accept the text as one long line, and && makes status 0 mean that both steps
    // worked. The MGF1 digest is named outright, although PublicEncrypt sets only the OAEP digest,
    // which MGF1 follows by default.
    auto unwrap = [&](const std::string& name, const std::string& b64) {
      const auto encoded = dir_.WriteFile(name + ".b64", b64);
      const auto wrapped = dir_ / (name + ".bin");
      const auto plain = dir_ / (name + ".raw");
      const std::string command =
          "openssl base64 -d -A -in " + Quote(encoded) + " -out " + Quote(wrapped) + " && openssl pkeyutl -decrypt" +
          " -inkey " + Quote(private_key) +
          " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256" + " -in " +
          Quote(wrapped) + " -out " + Quote(plain);
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      return testing::TempDir::ReadFile(plain);
    };
    const std::string aes_key = unwrap("key", key_b64);
    const std::string iv = unwrap("iv", iv_b64);
    EXPECT_EQ(aes_key.size(), 32u);
    EXPECT_EQ(iv.size(), 16u);
    const auto body = dir_.WriteFile("body.bin", ciphertext);
    const auto plain = dir_ / "body.out";
    // -K and -iv pass the raw values, so the tool derives nothing from a password and looks for no
    // salt header. It strips the PKCS#7 padding itself and fails if that is malformed.
    const std::string command = "openssl enc -d -aes-256-cbc -K " + ToHex(aes_key) + " -iv " + ToHex(iv) + " -in " +
                                Quote(body) + " -out " + Quote(plain);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testing::TempDir::ReadFile(plain);
  }

  // Static because googletest builds a new fixture object for each test, while the key pair has to
  // outlive them all.
  static std::string* private_pem_;
  static std::string* public_pem_;
  testing::TempDir dir_;
};

std::string* RequestEncryptionTest::private_pem_ = nullptr;
std::string* RequestEncryptionTest::public_pem_ = nullptr;

std::string LargeJsonBody() {
  std::string body = R"({"messages":[)";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) body += ",";
    body += R"({"content":"Schriftsatz \u00a7 )" + std::to_string(i) + " Müller – naïve 日本語\",\"role\":\"user\"}";
  }
  return body + "]}";
}

TEST_F(RequestEncryptionTest, OpensslToolRecoversTheBodyByteForByte) {
  if (!HaveOpensslTool()) GTEST_SKIP() << "openssl command-line tool not available";
  // The lengths sit around the block size: nothing, less than one block, exactly one block, then
  // longer bodies.
  const std::string bodies[] = {"", "0123456789", "0123456789abcdef", R"({"model":"m","stream":true})",
                                LargeJsonBody()};
  for (const std::string& body : bodies) {
    const HybridEncryptResult result = HybridEncryption::Encrypt(body, *public_pem_);
    EXPECT_EQ(DecryptWithOpensslTool(result.encrypted_key, result.encrypted_iv, result.ciphertext), body)
        << "body of " << body.size() << " bytes";
  }
}

TEST_F(RequestEncryptionTest, SizesOfAHybridResult) {
  struct Case {
    size_t body;
    size_t ciphertext;
  };
  // Ciphertext is always longer than the body: 15 bytes fill up to 16, but 16 bytes gain a whole
  // block of padding and give 32. For 1000 bytes, 62 full blocks and one padded block make 1008.
  for (const Case c : {Case{0, 16}, Case{10, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{1000, 1008}}) {
    const HybridEncryptResult result = HybridEncryption::Encrypt(std::string(c.body, 'x'), *public_pem_);
    EXPECT_EQ(result.ciphertext.size(), c.ciphertext) << c.body;
    // A 2048-bit key wraps to 256 bytes whatever the input; that is 86 groups of three, the last
    // one padded, and 86 * 4 = 344 characters.
    EXPECT_EQ(result.encrypted_key.size(), 344u);
    EXPECT_EQ(result.encrypted_iv.size(), 344u);
  }
}

TEST_F(RequestEncryptionTest, EveryRequestHasAFreshKeyAndIv) {
  const HybridEncryptResult a = HybridEncryption::Encrypt("same body", *public_pem_);
  const HybridEncryptResult b = HybridEncryption::Encrypt("same body", *public_pem_);
  EXPECT_NE(a.encrypted_key, b.encrypted_key);
  EXPECT_NE(a.encrypted_iv, b.encrypted_iv);
  // OAEP is randomised, so the wrapped values would differ even for a repeated key and IV. The
  // differing ciphertext is what shows that at least one of them changed.
  EXPECT_NE(a.ciphertext, b.ciphertext);
}

TEST_F(RequestEncryptionTest, UnusablePublicKeys) {
  std::unique_ptr<EVP_PKEY, PkeyFree> rsa(EVP_RSA_gen(1024));
  ASSERT_TRUE(rsa);
  // The RSA-only PKCS#1 form ("BEGIN RSA PUBLIC KEY") is refused; only SubjectPublicKeyInfo is read.
  std::string pkcs1;
  if (HaveOpensslTool()) {
    const auto pem = dir_.WriteFile("rsa.pem", WritePem(rsa.get(), true));
    const auto out = dir_ / "pkcs1.pem";
    const std::string command =
        "openssl rsa -in " + Quote(pem) + " -RSAPublicKey_out -out " + Quote(out) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    pkcs1 = testing::TempDir::ReadFile(out);
    ASSERT_THAT(pkcs1, StartsWith("-----BEGIN RSA PUBLIC KEY-----"));
  }
  // None of these holds a "PUBLIC KEY" block, so each fails while loading. Without the tool
  // `pkcs1` stays empty and is not added.
  std::vector<std::string> unreadable = {"", "garbage", *private_pem_};
  if (!pkcs1.empty()) unreadable.push_back(pkcs1);
  for (const std::string& pem : unreadable) {
    try {
      HybridEncryption::Encrypt("{}", pem);
      ADD_FAILURE() << "accepted: " << pem;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "RSACryptography::PublicEncrypt: failed to load public key");
    }
  }
  // An EC key comes in the right PEM form and loads, so it has to be refused by a later,
  // RSA-specific step. The checks below therefore want the same prefix but not the loading
  // message.
  std::unique_ptr<EVP_PKEY, PkeyFree> ec(EVP_EC_gen("P-256"));
  ASSERT_TRUE(ec);
  try {
    HybridEncryption::Encrypt("{}", WritePem(ec.get(), false));
    ADD_FAILURE() << "accepted an EC key";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), StartsWith("RSACryptography::PublicEncrypt: "));
    EXPECT_STRNE(e.what(), "RSACryptography::PublicEncrypt: failed to load public key");
  }
}

TEST(AesCryptography, KeyAndCiphertextSizes) {
  const CryptoBytes key = AesCryptography::GenerateKey();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_NE(AesCryptography::GenerateKey(), key);
  const AesCbcResult empty = AesCryptography::EncryptCbc({}, key);
  EXPECT_EQ(empty.ciphertext.size(), 16u);
  EXPECT_EQ(empty.iv.size(), 16u);
  EXPECT_EQ(AesCryptography::EncryptCbc(AsBytes("0123456789"), key).ciphertext.size(), 16u);
  EXPECT_EQ(AesCryptography::EncryptCbc(AsBytes(std::string(16, 'a')), key).ciphertext.size(), 32u);
  // Same key and same empty input as before, so only a newly drawn IV can make the two differ.
  EXPECT_NE(AesCryptography::EncryptCbc({}, key).iv, empty.iv);
}

TEST(AesCryptography, RefusesKeysOfOtherSizes) {
  // 16 would be a valid AES-128 key, and 31 and 33 sit on either side of the one accepted size.
  for (size_t size : {0, 16, 31, 33}) {
    const CryptoBytes key(size, 7);
    try {
      AesCryptography::EncryptCbc(AsBytes("x"), key);
      ADD_FAILURE() << size;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "AesCryptography::Encrypt: key must be 32 bytes");
    }
  }
}

TEST(Base64Cryptography, Encode) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The inputs cover all three remainders of a length divided by 3, and so each amount of padding.
  // The last case yields "/", which the URL-safe alphabet lacks; its length is given because the
  // zero byte would otherwise end the string.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& c : cases) {
    // Old content in the output must be replaced, not appended to, even when the input is empty.
    CryptoBytes out = {'s', 't', 'a', 'l', 'e'};
    Base64Cryptography::Encode(AsBytes(c.input), out);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
  }
  CryptoBytes out;
  Base64Cryptography::Encode(AsBytes(std::string(100, '\x5a')), out);
  const std::string text(out.begin(), out.end());
  // 100 bytes make 34 groups, so 136 characters, well past the 64 at which OpenSSL's Base64 filter
  // breaks lines by default.
  EXPECT_EQ(text.size(), 136u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// With no public key set, the request goes out as plain JSON: body untouched, the caller's headers
// in their order after the content type, and nothing logged.
TEST_F(RequestEncryptionTest, HeadersWithoutKeyKeepTheBody) {
  StubProvider provider;
  testing::LogCapture log;
  const std::string body = R"({"model":"m"})";
  auto [headers, sent] =
      provider.BuildRequestHeadersAndBody(body, {"Authorization: Bearer t", "X-Session-Id: s1"}, log.logger(), true);
  EXPECT_THAT(HeaderLines(headers),
              ElementsAre("Content-Type: application/json", "Authorization: Bearer t", "X-Session-Id: s1"));
  EXPECT_EQ(sent, body);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(RequestEncryptionTest, HeadersWithKeyInOrderAndDecryptable) {
  StubProvider provider;
  provider.set_encryption_public_key(*public_pem_);
  const std::string body = LargeJsonBody();
  // Both modes must give the same headers and a decryptable body; only the log text tells them
  // apart.
  for (bool streaming : {false, true}) {
    testing::LogCapture log;
    auto [headers, sent] = provider.BuildRequestHeadersAndBody(body, {"Authorization: Bearer t", "X-Trace-Id: 9"},
                                                               log.logger(), streaming);
    const std::vector<std::string> lines = HeaderLines(headers);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Content-Type: application/octet-stream");
    EXPECT_EQ(lines[1], "Authorization: Bearer t");
    EXPECT_EQ(lines[2], "X-Trace-Id: 9");
    EXPECT_THAT(lines[3], StartsWith("X-AES-Key: "));
    EXPECT_THAT(lines[4], StartsWith("X-AES-IV: "));
    const std::string key = HeaderValue(lines, "X-AES-Key");
    const std::string iv = HeaderValue(lines, "X-AES-IV");
    EXPECT_EQ(key.size(), 344u);
    EXPECT_EQ(iv.size(), 344u);
    // The padded length: whole blocks in the body plus one, so a multiple of 16 still grows by 16.
    EXPECT_EQ(sent.size(), (body.size() / 16 + 1) * 16);
    EXPECT_THAT(log.Lines(),
                ElementsAre(streaming ? "[debug] stub streaming request body encrypted with hybrid encryption"
                                      : "[debug] stub request body encrypted with hybrid encryption"));
    if (HaveOpensslTool()) {
      EXPECT_EQ(DecryptWithOpensslTool(key, iv, sent), body);
    }
  }
}

TEST_F(RequestEncryptionTest, EncryptsWithoutALogger) {
  StubProvider provider;
  provider.set_encryption_public_key(*public_pem_);
  auto [headers, sent] = provider.BuildRequestHeadersAndBody("0123456789", {}, nullptr, false);
  // The content type and the two encryption headers, as the caller passes none of its own.
  EXPECT_EQ(HeaderLines(headers).size(), 3u);
  EXPECT_EQ(sent.size(), 16u);
}

TEST_F(RequestEncryptionTest, BadKeyFailsTheRequest) {
  StubProvider provider;
  // The BEGIN and END lines are right but what they enclose is no key. The error has to reach the
  // caller, rather than the body being sent unencrypted.
  provider.set_encryption_public_key("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
  try {
    provider.BuildRequestHeadersAndBody("{}", {"Authorization: Bearer t"}, nullptr, true);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "RSACryptography::PublicEncrypt: failed to load public key");
  }
}

}  // namespace
}  // namespace borvik
