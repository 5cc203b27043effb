/*
 * Runs both path functions on fixed inputs with the expected results written next to them. A table
 * covers the shapes of a card's detail, such as text, map, list, null and absent; the second test
 * covers joining and normalising. The paths are handled as text, so the folders named need not
 * exist.
 */
#include "cards/workspace_path.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// A valid QVariant that holds a null pointer, used as the JSON null. A default QVariant() is the
// absent value, and the table has a row for each.
const QVariant kNull = QVariant::fromValue(nullptr);

TEST(WorkspacePathTest, WrittenRecordsPathOfEachDetailShape) {
  struct Case {
    const char* name;
    QVariant detail;
    QString path;
  };
  const Case cases[] = {
      {"text", QStringLiteral("  out/起诉状.docx "), QStringLiteral("out/起诉状.docx")},
      {"detail key first", QVariantMap{{"detail", "a.docx"}, {"path", "b.docx"}}, QStringLiteral("a.docx")},
      {"path when detail is null", QVariantMap{{"detail", kNull}, {"path", " b.docx"}}, QStringLiteral("b.docx")},
      {"url when both are null", QVariantMap{{"detail", kNull}, {"path", kNull}, {"url", "/tmp/c.docx"}},
       QStringLiteral("/tmp/c.docx")},
      // The first non-null wins even when it is blank: the card then has no usable path.
      {"blank detail is not skipped", QVariantMap{{"detail", " "}, {"path", "b.docx"}}, QString()},
      {"a number in its text form", QVariantMap{{"path", 12}}, QStringLiteral("12")},
      {"no key", QVariantMap{{"file", "a.docx"}}, QString()},
      {"a list", QVariantList{QStringLiteral("a.docx")}, QString()},
      {"null", kNull, QString()},
      {"absent", QVariant(), QString()},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, since the rows share one check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writtenRecordsPath(c.detail), c.path);
  }
}

TEST(WorkspacePathTest, RelativePathsLandInTheWorkingFolder) {
  EXPECT_EQ(resolveWorkspacePath("out/a.docx", "/home/u/Vellomir/case"), QStringLiteral("/home/u/Vellomir/case/out/a.docx"));
  EXPECT_EQ(resolveWorkspacePath("./out/../a.docx", "/w/"), QStringLiteral("/w/a.docx"));
  EXPECT_EQ(resolveWorkspacePath("/abs//x/../a.docx", "/w"), QStringLiteral("/abs/a.docx")) << "only normalised";
  EXPECT_EQ(resolveWorkspacePath("", "/w"), QString());
}

}  // namespace
}  // namespace dorvane
