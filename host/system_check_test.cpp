/*
 * Runs checkMinimumSystem() over a table of versions fed through the injectable source, then
 * checks the running machine, the exact refusal text and the message box made from it. The
 * refusals come from the real check for macOS 11.7.10, so the box is tested with the text a user
 * would see. The box test also renders the widget and saves a picture, so it needs a QApplication
 * and a writable screens folder.
 */
#include "system_check.h"

#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <gtest/gtest.h>

#include "system_refusal_box.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

struct CheckCase {
  const char* name;
  SystemVersion version;
  bool refused;
};

class SystemCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SystemCheckTest, RefusesOnlySystemsBelowTheirMinimum) {
  const CheckCase& c = GetParam();
  const SystemVersionSource source = [&c] { return c.version; };
  EXPECT_EQ(checkMinimumSystem(source).has_value(), c.refused);
}

// 11.7.10 and 11.99.99 show that high minor and patch numbers do not make up for a lower major,
// and 12.0.0 is the lowest version accepted. The Linux and "freebsd" rows have no minimum, so even
// 0.0.0 passes.
INSTANTIATE_TEST_SUITE_P(
    Versions, SystemCheckTest,
    ::testing::Values(CheckCase{"linux_old_kernel", {QStringLiteral("Linux"), 2, 6, 32}, false},
                      CheckCase{"linux_zero", {QStringLiteral("Linux"), 0, 0, 0}, false},
                      CheckCase{"macos_11", {QStringLiteral("macOS"), 11, 7, 10}, true},
                      CheckCase{"macos_11_99", {QStringLiteral("macOS"), 11, 99, 99}, true},
                      CheckCase{"macos_12", {QStringLiteral("macOS"), 12, 0, 0}, false},
                      CheckCase{"macos_14", {QStringLiteral("macOS"), 14, 2, 1}, false},
                      CheckCase{"unknown_system", {QStringLiteral("freebsd"), 1, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemCheckTest, ThisMachineIsNeverRefused) {
  const SystemVersion current = currentSystemVersion();
  // Ties this test to Linux: on another kernel the name differs and the test fails.
  EXPECT_EQ(current.system, QStringLiteral("Linux"));
  EXPECT_GT(current.major, 0);
  // A function pointer converts to SystemVersionSource but not to SystemVersion, so this goes
  // through the overload that calls the source.
  EXPECT_FALSE(checkMinimumSystem(&currentSystemVersion).has_value());
}

TEST(SystemCheckTest, RefusalNamesTheRequiredAndTheCurrentVersion) {
  const auto refusal = checkMinimumSystem(SystemVersion{QStringLiteral("macOS"), 11, 7, 10});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->title, QStringLiteral("无法启动 Dorvane"));
  EXPECT_EQ(refusal->details,
            QStringLiteral("Dorvane 需要 macOS 12.0 或更高版本。\n\n当前系统：macOS 11.7.10\n\n请升级系统后再试。"));
}

TEST(SystemRefusalBoxTest, CriticalBoxWithOneQuitButton) {
  const auto refusal = checkMinimumSystem(SystemVersion{QStringLiteral("macOS"), 11, 7, 10});
  ASSERT_TRUE(refusal);
  const auto box = makeSystemRefusalBox(*refusal);
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->text(), QStringLiteral("无法启动 Dorvane"));
  EXPECT_EQ(box->informativeText(), refusal->details);
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("退出"));
  EXPECT_EQ(box->escapeButton(), box->buttons().front());

  box->show();
  // grab() paints the widget into a pixmap, so the picture does not depend on a visible screen.
  const QImage image = box->grab().toImage();
  ASSERT_FALSE(image.isNull());
  const QString folder = QDir(testing::RenderedScreen::screensDir()).filePath(QStringLiteral("host"));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("system_refusal.png"))));
}

}  // namespace
}  // namespace dorvane
