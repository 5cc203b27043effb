/*
 * Checks the values seeded into a page's local storage, the script that writes them, and the
 * origin rules that script relies on. The parameterised cases feed different preferences to the
 * builder and compare the complete list, so order counts as well as content. The merge and script
 * tests then take fixed items through the later steps. The last test sets out which addresses
 * share an origin.
 */
#include "account/web/embedded_web_storage.h"

#include <gtest/gtest.h>

#include "account/web/web_origin.h"
#include "testing/fake_preferences.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// One set of stored preferences and the complete list it should produce.
struct SeedCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  QVariantMap preferences;
  LocalStorageItems expected;
};

// The five items present whatever the preferences hold. The platform value is fixed to "linux", so
// the suite expects a build where kWirePlatform is that.
const LocalStorageItems kAlways{{u"source"_s, u"vellomir"_s},
                                {u"vellomir_os"_s, u"linux"_s},
                                {u"vellomir_app_version"_s, u"1.2.3"_s},
                                {u"vellomir_device_id"_s, u"device-1"_s},
                                {u"vellomir_channel"_s, u"CLIENT_OFFICIAL"_s}};

// Login items come before the fixed ones, as the builder appends them.
LocalStorageItems withAlways(LocalStorageItems first) { return first + kAlways; }

// The numeric userId shows the conversion to text, 7 to "7"; "code" and "member" are there to be
// left out of the cached user.
const QString kUserInfo =
    uR"({"code":"10000","data":{"userId":7,"userName":"张三","account":"13800000000","member":true}})"_s;

class SeedingItemsTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SeedingItemsTest, BuildsTheDefaultValuesInOrder) {
  testing::FakePreferences preferences;
  preferences.values = GetParam().preferences;
  const LocalStorageItems items =
      buildDefaultLocalStorageItems(preferences, {.appVersion = u"1.2.3"_s, .deviceId = u"device-1"_s});
  EXPECT_EQ(items, GetParam().expected);
}

// The token item needs both the token and its type, while the user item needs only a readable
// "data" object, so each can appear without the other. Broken user records are expected to drop
// the user item and leave the rest as it was.
INSTANTIATE_TEST_SUITE_P(
    Preferences, SeedingItemsTest,
    ::testing::Values(
        SeedCase{"NoLogin", {}, kAlways},
        SeedCase{"LoginAndUser",
                 {{u"token_type"_s, u"Bearer"_s}, {u"token"_s, u"abc"_s}, {u"user_info"_s, kUserInfo}},
                 withAlways({{u"token"_s, u"Bearer abc"_s},
                             {u"user"_s,
                              uR"({"accessToken":"Bearer abc","userId":"7","userName":"张三","account":"13800000000"})"_s}})},
        // Without a token type neither the token nor the user's access token carries the login.
        SeedCase{"TokenWithoutType",
                 {{u"token"_s, u"abc"_s}, {u"user_info"_s, kUserInfo}},
                 withAlways({{u"user"_s,
                              uR"({"accessToken":"","userId":"7","userName":"张三","account":"13800000000"})"_s}})},
        SeedCase{"EmptyTokenType",
                 {{u"token_type"_s, u""_s}, {u"token"_s, u"abc"_s}},
                 kAlways},
        SeedCase{"UserInfoWithoutData",
                 {{u"token_type"_s, u"Bearer"_s}, {u"token"_s, u"abc"_s}, {u"user_info"_s, uR"({"code":"10000"})"_s}},
                 withAlways({{u"token"_s, u"Bearer abc"_s}})},
        SeedCase{"UserInfoDataNotAnObject",
                 {{u"user_info"_s, uR"({"data":"7"})"_s}},
                 kAlways},
        SeedCase{"UserInfoNotJson", {{u"user_info"_s, u"{not json"_s}}, kAlways},
        SeedCase{"UserInfoAnArray", {{u"user_info"_s, u"[1,2]"_s}}, kAlways},
        // Missing and null members are null; text stays text.
        SeedCase{"MembersMissingOrNull",
                 {{u"user_info"_s, uR"({"data":{"userId":"u-9","userName":null}})"_s}},
                 withAlways({{u"user"_s, uR"({"accessToken":"","userId":"u-9","userName":null,"account":null})"_s}})}),
    [](const ::testing::TestParamInfo<SeedCase>& info) { return std::string(info.param.name); });

TEST(SeedingItems, ExtraValuesReplaceInPlaceAndNewOnesFollow) {
  const LocalStorageItems merged = mergeLocalStorageItems(
      kAlways, {{u"vellomir_channel"_s, u"TEST"_s}, {u"a_extra"_s, u"1"_s}, {u"z_extra"_s, u"2"_s}});
  LocalStorageItems expected = kAlways;
  // Index 4 is "vellomir_channel", the last fixed item: it takes the new value where it stands,
  // and the new keys follow in the map's order.
  expected[4].second = u"TEST"_s;
  expected.append({u"a_extra"_s, u"1"_s});
  expected.append({u"z_extra"_s, u"2"_s});
  EXPECT_EQ(merged, expected);
  // Merging nothing must leave the list unchanged.
  EXPECT_EQ(mergeLocalStorageItems(kAlways, {}), kAlways);
}

TEST(SeedingScript, WritesOnlyOnTheOwnOriginWithJsonLiterals) {
  const QString script = buildStorageSeedingScript(
      {{u"token"_s, u"Bearer a\"b"_s}, {u"user"_s, u"</script>\n\u2028名"_s}}, u"http://127.0.0.1:8080"_s);
  // The expected text is raw, so each backslash below is a character of the script. The quote, the
  // line break and both non-ASCII characters come out as escapes, while "</script>" stays as it
  // is.
  EXPECT_EQ(script,
            uR"JS((function(){if(location.origin!=="http://127.0.0.1:8080")return;try{)JS"
            uR"JS(localStorage.setItem("token","Bearer a\"b");)JS"
            uR"JS(localStorage.setItem("user","</script>\n\u2028\u540d");}catch(e){}})();)JS"_s);
}

struct OriginCase {
  const char* url;
  const char* origin;
};

// Default ports disappear (80 for http, 443 for https) and others stay, as with 8443. User name
// and password are dropped, the host is lowercased, and an international name takes its ASCII
// form. Addresses without a web host, blob addresses included, give an empty origin.
TEST(WebOrigin, IsWhatTheBrowserCallsLocationOrigin) {
  const OriginCase cases[] = {
      {"http://127.0.0.1:8080/ai-law", "http://127.0.0.1:8080"},
      {"HTTP://Example.COM/ai-law?x=1#y", "http://example.com"},
      {"http://example.com:80/a", "http://example.com"},
      {"https://example.com:443/a", "https://example.com"},
      {"https://example.com:8443/a", "https://example.com:8443"},
      {"http://user:pw@example.com:81/", "http://example.com:81"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"http://bücher.example/", "http://xn--bcher-kva.example"},
      {"file:///tmp/a.html", ""},
      {"about:blank", ""},
      {"blob:http://example.com/1234", ""},
      {"", ""},
  };
  for (const OriginCase& c : cases) {
    // The address is added to the message because the cases share one loop.
    EXPECT_EQ(webOriginOf(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.origin)) << c.url;
  }
  // Path, query and the host's letter case do not count; a different port or scheme does.
  EXPECT_TRUE(isSameWebOrigin(QUrl(u"http://h:1/a"_s), QUrl(u"http://H:1/b?c"_s)));
  EXPECT_FALSE(isSameWebOrigin(QUrl(u"http://h:1/a"_s), QUrl(u"http://h:2/a"_s)));
  EXPECT_FALSE(isSameWebOrigin(QUrl(u"http://h/a"_s), QUrl(u"https://h/a"_s)));
  // Two empty origins are not the same origin, even for identical addresses; otherwise unrelated
  // pages without an origin would match each other.
  EXPECT_FALSE(isSameWebOrigin(QUrl(u"about:blank"_s), QUrl(u"about:blank"_s)));
}

}  // namespace
}  // namespace dorvane
