/*
 * Checks the rules for opened files with fixed tables and literal strings: the view a name leads
 * to, the tab left active after a closing, the icon, the tracking properties and the context-menu
 * folder. Each test hands its inputs straight to the rule and compares the exact result, so no
 * sidebar, tracker or real file is needed. The tests share no state and can run in any order.
 */
#include "cards/files/file_open_rules.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

TEST(FileOpenRulesTest, RouteByTheEndOfTheLowerCasedName) {
  // Only the ending counts, dot included: "photo.jpeg.txt" is text despite the inner ".jpeg", and
  // "pdf" without a dot is text too. "a.tar.gz" goes to the desktop while "archive.tgz" stays
  // text, so a new archive ending needs its own entry.
  const std::vector<std::pair<const char*, FileOpenRoute>> cases = {
      {"report.PDF", FileOpenRoute::kSystem},   {"page.htm", FileOpenRoute::kSystem},
      {"drawing.svg", FileOpenRoute::kSystem},  {"brief.docx", FileOpenRoute::kSystem},
      {"sheet.xlsx", FileOpenRoute::kSystem},   {"a.tar.gz", FileOpenRoute::kSystem},
      {"setup.msi", FileOpenRoute::kSystem},    {"talk.M4A", FileOpenRoute::kSystem},
      {"clip.webm", FileOpenRoute::kSystem},    {"photo.JPG", FileOpenRoute::kImage},
      {"photo.jpeg", FileOpenRoute::kImage},    {"scan.webp", FileOpenRoute::kImage},
      {"old.bmp", FileOpenRoute::kImage},       {"anim.gif", FileOpenRoute::kImage},
      {"photo.jpeg.txt", FileOpenRoute::kText}, {"README", FileOpenRoute::kText},
      {"notes.md", FileOpenRoute::kText},       {"data.csv", FileOpenRoute::kText},
      {"pdf", FileOpenRoute::kText},            {"archive.tgz", FileOpenRoute::kText},
  };
  for (const auto& [name, route] : cases) EXPECT_EQ(fileOpenRoute(QString::fromUtf8(name)), route) << name;
}

// Tabs A, B, C (indexes 0..2): which stays active, and where the last closing returns to.
TEST(FileOpenRulesTest, ClosingATab) {
  // Rows fill these fields by position, and swapping the two plain ints would still compile, so
  // keep the order. `active` is an index before the closing, `activeAfter` one among the tabs that
  // remain.
  struct Case {
    const char* label;
    int count;
    std::optional<int> active;
    int index;
    FilePreviewOrigin origin;
    std::optional<int> activeAfter;
    std::optional<bool> showResultTab;
  };
  // With three tabs and C active, closing A shifts C from 2 to 1; closing C itself also gives 1,
  // since 2 would lie past the two tabs left.
  const std::vector<Case> cases = {
      {"C active, close C: B", 3, 2, 2, FilePreviewOrigin::workspace, 1, std::nullopt},
      {"B active, close B: index 1 (now C)", 3, 1, 1, FilePreviewOrigin::workspace, 1, std::nullopt},
      {"C active, close A: index 1 (still C)", 3, 2, 0, FilePreviewOrigin::workspace, 1, std::nullopt},
      {"A active, close C: A", 3, 0, 2, FilePreviewOrigin::workspace, 0, std::nullopt},
      {"none active stays none", 3, std::nullopt, 1, FilePreviewOrigin::workspace, std::nullopt, std::nullopt},
      {"last one, from the catalog", 1, 0, 0, FilePreviewOrigin::outputCatalog, std::nullopt, true},
      {"last one, from the tree", 1, 0, 0, FilePreviewOrigin::workspace, std::nullopt, false},
      {"last one, none active", 1, std::nullopt, 0, FilePreviewOrigin::workspace, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const FileTabClosing closing = closeFileTab(c.count, c.active, c.index, c.origin);
    EXPECT_EQ(closing.active, c.activeAfter);
    EXPECT_EQ(closing.showResultTab, c.showResultTab);
  }
}

TEST(FileOpenRulesTest, FileIcons) {
  // Colours are 0xAARRGGBB, and rgba() includes the alpha, so the leading FF must be written out.
  const std::vector<std::tuple<const char*, char16_t, QRgb>> cases = {
      {"a.PDF", kDocumentGlyph, 0xFFE65C5C},     {"b.xls", kSpreadsheetGlyph, 0xFF1EA26E},
      {"c.XLSX", kSpreadsheetGlyph, 0xFF1EA26E}, {"d.xlsm", kSpreadsheetGlyph, 0xFF1EA26E},
      {"e.csv", kSpreadsheetGlyph, 0xFF1EA26E},  {"f.docx", kDocumentGlyph, 0xFF3F59FF},
      {"pdf", kDocumentGlyph, 0xFF3F59FF},
  };
  for (const auto& [name, glyph, colour] : cases) {
    const FileIconStyle style = workspaceFileIcon(QString::fromUtf8(name));
    EXPECT_EQ(style.glyph, glyph) << name;
    EXPECT_EQ(style.color.rgba(), colour) << name;
  }
}

TEST(FileOpenRulesTest, DirectoryPreviewProperties) {
  // The dumped text is compared whole: ordered_json keeps insertion order, so moving a key fails
  // here even with equal values. The blanks around " s-1 " must be gone.
  EXPECT_EQ(dirPreviewProperties(QStringLiteral(" s-1 "), false, QStringLiteral("/w/a.md"), QStringLiteral("左键点击"),
                                 QStringLiteral("/w"))
                .dump(),
            R"({"vellomir_session_id":"s-1","vellomir_operate_path":"/w/a.md","vellomir_operate_type":"左键点击","vellomir_workspace_path":"/w"})");
  // A draft sends an empty session; a blank working folder is left out.
  EXPECT_EQ(dirPreviewProperties(QStringLiteral("__draft__"), true, QStringLiteral("/w"), QStringLiteral("右键点击"),
                                 QStringLiteral("  "))
                .dump(),
            R"({"vellomir_session_id":"","vellomir_operate_path":"/w","vellomir_operate_type":"右键点击"})");
}

TEST(FileOpenRulesTest, ContextMenuFolder) {
  // The caller's flag tells a folder from a file.
  const WorkspaceFileRules rules;
  EXPECT_EQ(rules.contextFolder(QStringLiteral("/w/docs/a.md"), false), QStringLiteral("/w/docs"));
  EXPECT_EQ(rules.contextFolder(QStringLiteral("/w/docs"), true), QStringLiteral("/w/docs"));
}

}  // namespace
}  // namespace dorvane
