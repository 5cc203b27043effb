// The app store's rules without a screen: which store entries become items, the installer's folders and failures,
// the fail reasons recorded for a failed attempt, the card grid and the colours of a card.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "account/app_store/app_package_installer.h"
#include "account/app_store/app_store_grid.h"
#include "account/app_store/app_store_palette.h"
#include "account/app_store/app_store_texts.h"
#include "account/app_store/store_app_item.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// Sets the members one by one, so the result is an object whatever the pairs look like; a nested
// brace list would leave the choice between object and array to the JSON library.
Json entry(std::initializer_list<std::pair<const char*, Json>> members) {
  Json object = Json::object();
  for (const auto& [key, value] : members) object[key] = value;
  return object;
}

// The table checks each ground for refusal and the trimming, the text reading of a number and the
// fallback from name to id. A nullopt item means the entry must be refused.
TEST(StoreAppItemTest, EntriesWithoutAddressOrWithABadIdAreDropped) {
  // The longest id allowed; adding one character to it gives the shortest id that is too long.
  const std::string id64(64, 'a');
  struct Case {
    const char* label;
    Json entry;
    std::optional<StoreAppItem> item;
  } cases[] = {
      {"complete", entry({{"appId", " notes1 "}, {"toolName", " 笔记 "}, {"toolDec", " 记录要点 "}, {"downUrl", "u"}}),
       StoreAppItem{u"notes1"_s, u"笔记"_s, u"记录要点"_s}},
      {"no download address", entry({{"appId", "notes1"}, {"toolName", "笔记"}}), std::nullopt},
      {"blank download address", entry({{"appId", "notes1"}, {"downUrl", "  "}}), std::nullopt},
      {"empty id", entry({{"appId", ""}, {"downUrl", "u"}}), std::nullopt},
      {"65 characters", entry({{"appId", id64 + "b"}, {"downUrl", "u"}}), std::nullopt},
      {"64 characters", entry({{"appId", id64}, {"downUrl", "u"}}),
       StoreAppItem{QString::fromStdString(id64), QString::fromStdString(id64), QString()}},
      {"hyphen", entry({{"appId", "note-s"}, {"downUrl", "u"}}), std::nullopt},
      {"underscore", entry({{"appId", "note_s"}, {"downUrl", "u"}}), std::nullopt},
      {"non-ASCII letter", entry({{"appId", "notés"}, {"downUrl", "u"}}), std::nullopt},
      {"inner blank", entry({{"appId", "no tes"}, {"downUrl", "u"}}), std::nullopt},
      {"numeric id read as text", entry({{"appId", 42}, {"downUrl", "u"}}), StoreAppItem{u"42"_s, u"42"_s, QString()}},
      {"empty name shows the id", entry({{"appId", "A1"}, {"toolName", " "}, {"downUrl", "u"}}),
       StoreAppItem{u"A1"_s, u"A1"_s, QString()}},
      {"not an object", Json::array({"A1"}), std::nullopt},
      {"text entry", Json("A1"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Compares whole items, so a wrong name or description fails as well as a wrong id.
    EXPECT_EQ(StoreAppItem::tryParse(c.entry), c.item);
  }
}

// The rows cover each family, the order between families, matching without regard to case, and the
// fallback that returns the error text itself. "HTTP 502" matches through "http", as 502 is not
// among the needles.
TEST(AppStoreTextsTest, FailReasonsFollowTheFirstMatchingFamily) {
  const QString plain250 = QString(250, u'x');
  // The emoji takes two UTF-16 units, at indexes 199 and 200, so a plain cut at 200 would keep
  // only its first half. The expected text therefore ends after 199 units.
  const QString pairAtCut = QString(199, u'y') + u"😀"_s + u"tail"_s;
  struct Case {
    QString error;
    QString reason;
  } cases[] = {
      {u"request timed out after 30s"_s, u"超时"_s},
      {u"Timeout while connecting"_s, u"超时"_s},  // "timeout" is tested before "connection"
      {u"CONNECTION refused"_s, u"网络异常"_s},
      {u"SocketException: reset"_s, u"网络异常"_s},
      {u"Failed host lookup: store"_s, u"网络异常"_s},
      {u"HTTP 502 from upstream"_s, u"服务端错误"_s},
      {u"bad status"_s, u"服务端错误"_s},
      {u"Unsupported operation: 应用商店安装目前仅支持 Windows"_s,
       u"Unsupported operation: 应用商店安装目前仅支持 Windows"_s},
      {plain250, plain250.left(200)},
      {pairAtCut, QString(199, u'y')},  // the cut never leaves half an emoji
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.toStdString());
    EXPECT_EQ(appInstallFailReason(c.error), c.reason);
  }
  // A blank description counts as missing, and a real one loses its outer blanks.
  EXPECT_EQ(appStoreCardDescription(u"  "_s), u"暂无描述");
  EXPECT_EQ(appStoreCardDescription(u" 扫描 "_s), u"扫描");
}

// At 80 the single card is raised to the 88 minimum and is wider than the page. At 230, 248 / 106
// gives 2 columns of (230 − 18) / 2 = 106. From 1000 to 3000 nothing changes, because both the
// column count and the card width are at their upper limits.
TEST(AppStoreGridTest, ColumnsAndCardSizesFollowTheWidth) {
  struct Case {
    double width;
    int columns;
    double cardWidth;
  } cases[] = {
      {80, 1, 88},   {100, 1, 100},   {105, 1, 105},  {106, 1, 106},
      {230, 2, 106}, {500, 4, 111.5}, {1000, 6, 124}, {3000, 6, 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const AppStoreGrid grid = AppStoreGrid::forWidth(c.width);
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_DOUBLE_EQ(grid.cardWidth, c.cardWidth);
    EXPECT_DOUBLE_EQ(grid.cardHeight, c.cardWidth * 1.5);
  }
}

TEST(AppStorePaletteTest, BaseColourComesFromTheIdAndShadesShiftLightness) {
  // h("a") = 97 → 97 mod 7 = 6; h("ab") = 97 × 31 + 98 = 3105 → 3105 mod 7 = 4; h("") = 0.
  struct Case {
    const char* id;
    QRgb base;
  } cases[] = {{"", 0xFF5E5CE6}, {"a", 0xFF5856D6}, {"ab", 0xFFFF2D55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const AppStorePalette palette = AppStorePalette::fromSeed(QString::fromUtf8(c.id));
    EXPECT_EQ(palette.base.rgba(), c.base);
    // A second call must give an equal palette in all three colours, so cards keep their look
    // between loads.
    EXPECT_EQ(AppStorePalette::fromSeed(QString::fromUtf8(c.id)), palette);
    // The tolerance absorbs rounding in the conversions between HSL and RGB. The full shift is
    // expected because these bases stay clear of the clamp: 0xFFFF2D55 has a lightness of about
    // 0.59, so its lighter shade is near 0.71.
    EXPECT_NEAR(palette.lighter.lightnessF(), palette.base.lightnessF() + 0.12, 0.01);
    EXPECT_NEAR(palette.darker.lightnessF(), palette.base.lightnessF() - 0.08, 0.01);
    EXPECT_NEAR(palette.lighter.hslHueF(), palette.base.hslHueF(), 0.01);
  }
  // A light base is clamped at full lightness.
  EXPECT_LE(AppStorePalette::fromSeed(u"x"_s).lighter.lightnessF(), 1.0);
}

// Starts from an empty environment, so variables of the machine running the tests cannot change a
// result.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values) {
  QProcessEnvironment env;
  for (const auto& [key, value] : values) env.insert(QString::fromLatin1(key), QString::fromUtf8(value));
  return env;
}

// Being set, not being filled, decides which variable counts: a blank USERPROFILE gives no root at
// all, even when HOME is usable. The chosen value is trimmed before the apps folder is appended.
TEST(AppPackageInstallerTest, AppsRootComesFromUserProfileElseHome) {
  struct Case {
    const char* label;
    QProcessEnvironment env;
    std::optional<QString> root;
  } cases[] = {
      {"USERPROFILE wins", environment({{"USERPROFILE", " /win/user "}, {"HOME", "/home/u"}}),
       u"/win/user/.vellomir/apps"_s},
      {"HOME alone", environment({{"HOME", "/home/u"}}), u"/home/u/.vellomir/apps"_s},
      {"USERPROFILE set but empty", environment({{"USERPROFILE", " "}, {"HOME", "/home/u"}}), std::nullopt},
      {"HOME empty", environment({{"HOME", ""}}), std::nullopt},
      {"neither", environment({}), std::nullopt},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    AppPackageInstaller installer(c.env);
    EXPECT_EQ(installer.appsRoot(), c.root);
    const StoreAppItem app{u"notes1"_s, u"笔记"_s, QString()};
    // The install path is the root plus the app's id, and without a root there is no path either.
    EXPECT_EQ(installer.installBasePath(app), c.root ? std::optional(*c.root + u"/notes1"_s) : std::nullopt);
    // Expects no such folder on the machine running the test; without a root the answer must be
    // false too.
    EXPECT_FALSE(installer.hasInstallFolder(app));
  }
}

TEST(AppPackageInstallerTest, FolderNamesAreSanitisedAndOnlyDirectoriesCountAsInstalled) {
  EXPECT_EQ(AppPackageInstaller::_sanitizeDirName(u"a<b>c:d\"e/f\\g|h?i*"_s), u"a_b_c_d_e_f_g_h_i_");
  EXPECT_EQ(AppPackageInstaller::_sanitizeDirName(u"  "_s), u"app");
  EXPECT_EQ(AppPackageInstaller::_sanitizeDirName(u" x1 "_s), u"x1");

  QTemporaryDir home;
  // Also creates the apps folder itself, which the file below needs before it can be opened for
  // writing.
  ASSERT_TRUE(QDir(home.path()).mkpath(u".vellomir/apps/folderApp"_s));
  QFile file(home.filePath(u".vellomir/apps/fileApp"_s));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  AppPackageInstaller installer(environment({{"HOME", home.path().toUtf8().constData()}}));
  EXPECT_TRUE(installer.hasInstallFolder({u"folderApp"_s, u"n"_s, QString()}));
  // A plain file at the app's path is not an installation.
  EXPECT_FALSE(installer.hasInstallFolder({u"fileApp"_s, u"n"_s, QString()}));
  EXPECT_FALSE(installer.hasInstallFolder({u"otherApp"_s, u"n"_s, QString()}));
}

// The failure must arrive through the returned task. If a call threw directly, building the table
// would already end the test.
TEST(AppPackageInstallerTest, EveryActionFailsAtOnceNamingWindows) {
  AppPackageInstaller installer(environment({{"HOME", "/home/u"}}));
  const StoreAppItem app{u"notes1"_s, u"笔记"_s, QString()};
  struct Case {
    QCoro::Task<void> task;
    const char* text;
  };
  Case cases[] = {
      {installer.installStoreApp(app), "Unsupported operation: 应用商店安装目前仅支持 Windows"},
      {installer.launchInstalledApp(app), "Unsupported operation: 应用商店启动目前仅支持 Windows"},
      {installer.uninstallStoreApp(app), "Unsupported operation: 应用商店卸载目前仅支持 Windows"},
  };
  // Not const, because each task is moved out of its row to be run; a task can be consumed once.
  for (Case& c : cases) {
    const auto outcome = testing::runTask(std::move(c.task));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.errorText(), c.text);
    // Rethrows the stored error to check its type, which the text comparison alone would not
    // prove.
    EXPECT_THROW(std::rethrow_exception(outcome.error), UnsupportedOperationError);
  }
}

}  // namespace
}  // namespace dorvane
