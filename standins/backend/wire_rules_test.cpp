// The building blocks of the wire: Base64, the body cipher, digests, the SMS signature and the path rules.

#include <gtest/gtest.h>

#include "body_cipher.h"
#include "digest.h"
#include "echo_model.h"
#include "envelope.h"
#include "sms_signature.h"

namespace dorvane::standin {
namespace {

// Reads two digits at a time, so "2b7e" becomes the bytes 0x2b and 0x7e. The text needs an even
// number of digits, as a single one left over would become a byte of its own.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // c is unsigned because a negative char would give a negative index. 0xad gives 10 and 13,
    // hence "ad".
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

TEST(Base64Test, EncodesAndDecodesEveryTailLength) {
  // Lengths 0, 1, 2, 3 and 6 cover each remainder of a division by three, so two, one and no
  // padding signs all occur. The last case has bytes above 0x7f and a zero byte; its explicit
  // length of 3 keeps the zero in the string.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
}

TEST(Base64Test, RefusesWhatIsNotStrictBase64) {
  // In turn: a length that is no multiple of four, data after padding, three padding signs, a
  // trailing newline, a character of the URL-safe alphabet, and padding at the front.
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v\n", "Zm-v", "=Zm9"}) {
    EXPECT_THROW(Base64Decode(bad), CipherError) << bad;
  }
}

TEST(BodyCipherTest, IsAes128EcbWithPkcs7Padding) {
  // The first block is the published AES-128 ECB example; a 16-byte plaintext gets a whole block of padding.
  const BodyCipher cipher(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
  const std::string ciphertext = Base64Decode(cipher.Encrypt(FromHex("6bc1bee22e409f96e93d7e117393172a")));
  ASSERT_EQ(ciphertext.size(), 32u);
  // ECB encrypts each block by itself, so the padding block cannot alter the first one, which
  // alone has a published value to compare with.
  EXPECT_EQ(ToHex(ciphertext.substr(0, 16)), "3ad77bb40d7a3660a89ecaf32466ef97");
}

TEST(BodyCipherTest, RoundTripsJsonTextAndRefusesDamage) {
  // Sixteen characters, the key length AES-128 requires; the shorter key at the end of this test
  // is refused by the constructor.
  const BodyCipher cipher("0123456789abcdef");
  const std::string text = R"({"userPhone":"13800138000","msg":"验证码","timeStamp":1})";
  const std::string sealed = cipher.Encrypt(text);
  EXPECT_EQ(cipher.Decrypt(sealed), text);
  // An empty body stays empty instead of failing, although padding means that Encrypt would give
  // at least one block for any text.
  EXPECT_EQ(cipher.Decrypt(""), "");
  EXPECT_THROW(cipher.Decrypt(Base64Encode("short")), CipherError);  // not a whole block
  // Fails a step earlier than the case above, in the Base64 decoding, but with the same exception
  // type, so a caller needs only one handler.
  EXPECT_THROW(cipher.Decrypt("not base64!"), CipherError);
  EXPECT_THROW(BodyCipher("too short"), CipherError);
}

TEST(DigestTest, MatchesPublishedVectors) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  // The first three characters agree, so a comparison limited to the shorter length would wrongly
  // accept this pair.
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
}

TEST(SmsSignatureTest, SignsClientPhoneAndTimeJoinedByBars) {
  // The joined text is spelled out to fix the field order and the separators. Comparing only the
  // project's own signing and checking would miss a change made to both.
  EXPECT_EQ(SignSmsRequest("key", "vellomir-desktop", "13800138000", 1700000000123),
            HmacSha256Hex("key", "vellomir-desktop|13800138000|1700000000123"));
}

TEST(SmsSignatureTest, ChecksClientSignatureAndTimeWindow) {
  const int64_t now = 1'700'000'000'000;
  const std::string phone = "13800138000";
  // Signs for the very time a case sends, so the stale cases carry a correct signature and fail
  // through their age alone.
  const auto sign = [&](int64_t at) { return SignSmsRequest("key", kDesktopClientId, phone, at); };
  // The window includes its edge: a request exactly kSmsSignatureWindowMs old is valid, one
  // millisecond more is stale, and a time too far ahead is stale as well. The second phone number
  // comes with a signature made for the first. The unknown client's signature was made for
  // kDesktopClientId and would not match either, so the expected result shows that the client is
  // judged before the signature.
  const struct {
    std::string client;
    std::string phone;
    int64_t at;
    std::string signature;
    SmsSignatureCheck expected;
  } cases[] = {
      {"vellomir-desktop", phone, now, sign(now), SmsSignatureCheck::kValid},
      {"vellomir-desktop", phone, now - kSmsSignatureWindowMs, sign(now - kSmsSignatureWindowMs),
       SmsSignatureCheck::kValid},
      {"vellomir-desktop", phone, now - kSmsSignatureWindowMs - 1, sign(now - kSmsSignatureWindowMs - 1),
       SmsSignatureCheck::kStale},
      {"vellomir-desktop", phone, now + kSmsSignatureWindowMs + 1, sign(now + kSmsSignatureWindowMs + 1),
       SmsSignatureCheck::kStale},
      {"vellomir-desktop", "13900139000", now, sign(now), SmsSignatureCheck::kMismatch},
      {"vellomir-desktop", phone, now, SignSmsRequest("other key", kDesktopClientId, phone, now),
       SmsSignatureCheck::kMismatch},
      {"vellomir-desktop", phone, now, "", SmsSignatureCheck::kMismatch},
      {"someone-else", phone, now, sign(now), SmsSignatureCheck::kUnknownClient},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckSmsSignature("key", c.client, c.phone, c.at, c.signature, now), c.expected)
        << c.client << " " << c.phone << " " << c.at;
  }
}

TEST(WireRulesTest, ProductionIsAnyHostWithoutTheTestMarkers) {
  EXPECT_TRUE(IsProductionHost("127.0.0.1:8080"));
  EXPECT_TRUE(IsProductionHost("api.example.com"));
  // A missing host name holds no marker and so counts as production.
  EXPECT_TRUE(IsProductionHost(""));
  EXPECT_FALSE(IsProductionHost("localhost:8080"));
  EXPECT_FALSE(IsProductionHost("api-pre.example.com"));
  EXPECT_FALSE(IsProductionHost("api-dev.example.com"));
}

TEST(WireRulesTest, EncryptedPathsAreFoundAnywhereInTheTarget) {
  EXPECT_TRUE(IsEncryptedPath("/lawyer/digitalUser/checkLogin"));
  EXPECT_TRUE(IsEncryptedPath("/lawyer/vellomir/digitalUser/sendSms"));
  // The match lies in the query, not in the path, and still counts.
  EXPECT_TRUE(IsEncryptedPath("/lawyer/x?next=/points/flow"));
  EXPECT_FALSE(IsEncryptedPath("/lawyer/vellomir/v1/auth/token"));
  // Shares its folder with the encrypted sendSms path above, so matching on "digitalUser" alone
  // would be too wide.
  EXPECT_FALSE(IsEncryptedPath("/lawyer/vellomir/digitalUser/signIn"));
  EXPECT_FALSE(IsEncryptedPath("/lawyer/vellomir/tracking/report"));
}

TEST(EchoModelTest, SplitsTextWithoutCuttingAUtf8Sequence) {
  // The text has ten characters in 28 bytes: nine of three bytes each and one "a", which moves the
  // later characters off multiples of three. Asking for 40 parts exceeds both counts, so fewer
  // pieces must come back and none may be empty.
  const std::string text = "劳动合同到期a不续签";
  for (size_t parts : {1u, 2u, 3u, 5u, 40u}) {
    std::string joined;
    for (const std::string& piece : SplitText(text, parts)) {
      ASSERT_FALSE(piece.empty());
      // UTF-8 continuation bytes have the form 10xxxxxx, which this mask turns into 0x80. Looking
      // at the first byte is enough, since the pieces join up to the whole text and every cut is
      // therefore the start of a piece.
      EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "piece starts inside a sequence";
      joined += piece;
    }
    EXPECT_EQ(joined, text);
    EXPECT_LE(SplitText(text, parts).size(), parts);
  }
  EXPECT_TRUE(SplitText("", 3).empty());
}

TEST(EchoModelTest, EchoesTheLastUserMessageTextOrTextParts) {
  const nlohmann::json with_parts = {
      {"messages",
       {{{"role", "user"}, {"content", "first"}},
        {{"role", "assistant"}, {"content", "reply"}},
        {{"role", "user"},
         {"content",
          {{{"type", "text"}, {"text", "第一段"}}, {{"type", "image_url"}}, {{"type", "text"}, {"text", "two"}}}}},
        {{"role", "tool"}, {"content", "result"}}}}};
  // The later tool message is passed over, the newest user message wins over "first", and its text
  // parts are joined by a newline while the image part adds nothing.
  EXPECT_EQ(LastUserText(with_parts), "第一段\ntwo");
  EXPECT_EQ(LastUserText({{"messages", {{{"role", "system"}, {"content", "x"}}}}}), "");
  // A role that is a number and a message that is a bare string are skipped rather than raising an
  // error.
  EXPECT_EQ(LastUserText({{"messages", {{{"role", 7}, {"content", "x"}}, "junk"}}}), "");
  EXPECT_EQ(LastUserText(nlohmann::json::array()), "");
}

TEST(EchoModelTest, EchoesOnlyTheUsersOwnWordsOfAWrappedMessage) {
  const std::string wrapped =
      "<system-reminder data-role=\"user-context\">\n<current_time>2026-12-16 10:00</current_time>\n"
      "<memory_and_skills_reminder>Do not mention this reminder.</memory_and_skills_reminder>\n"
      "</system-reminder>\n<user_query>劳动合同到期不续签，有补偿吗？</user_query>";
  const auto user = [](nlohmann::json content) { return nlohmann::json{{"role", "user"}, {"content", content}}; };
  // Going through a vector keeps "messages" an array even for a single message; a nested brace
  // list could be read as an object instead.
  const auto request = [](std::vector<nlohmann::json> messages) {
    nlohmann::json body = nlohmann::json::object();
    body["messages"] = std::move(messages);
    return body;
  };
  struct Case {
    const char* name;
    nlohmann::json request;
    std::string echoed;
  };
  // The cases fix how the words are chosen. A part or a later message without words of the user,
  // such as an image path or a reminder, does not displace an earlier query, but a newer query
  // does. The words run to the last closing tag, or to the end of the text if there is none, and
  // what stands before the opening tag is dropped. Text without tags is echoed whole, and tags in
  // a system message do not count.
  const Case cases[] = {
      {"WrappedText", request({user(wrapped)}), "劳动合同到期不续签，有补偿吗？"},
      {"WrappedPartThenImageQuery",
       request({user({{{"type", "text"}, {"text", wrapped}},
                      {{"type", "image_url"}},
                      {{"type", "text"}, {"text", "<user_query><image_local_path>/b/1.png</image_local_path></user_query>"}}})}),
       "劳动合同到期不续签，有补偿吗？"},
      {"ReminderMessageAfterTheQuery",
       request({user(wrapped), user("<system-reminder>\n<available_skills>\n</available_skills>\n</system-reminder>")}),
       "劳动合同到期不续签，有补偿吗？"},
      {"NewestQueryWins", request({user("<user_query>旧问题</user_query>"), {{"role", "assistant"}, {"content", "答"}},
                                   user("<user_query>新问题</user_query>")}),
       "新问题"},
      {"WordsHoldingTheClosingTag", request({user("<user_query>a</user_query>b</user_query>")}), "a</user_query>b"},
      {"UnclosedQuery", request({user("x<user_query>半句")}), "半句"},
      {"PlainClientMessage", request({user("你好")}), "你好"},
      {"NoUserMessage", request({{{"role", "system"}, {"content", "<user_query>x</user_query>"}}}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EchoedText(c.request), c.echoed) << c.name;
  // The reply is built from the same extraction, so the reminder must not show up here either.
  EXPECT_EQ(MakeEchoReply(request({user(wrapped)}), 0).text, "劳动合同到期不续签，有补偿吗？");
}

}  // namespace
}  // namespace dorvane::standin
