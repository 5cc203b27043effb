/*
 * Takes one WrittenRecordsDocument through several details and working folders and checks its path
 * and existence after the changes. Of the two temporary folders only the second holds the file.
 */
#include "cards/panels/written_records_document.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

QVariant recordsDetail(const char* json) { return QJsonDocument::fromJson(json).toVariant(); }

TEST(CardPanels, WrittenRecordsPathFollowsTheWorkingFolder) {
  QTemporaryDir first;
  QTemporaryDir second;
  ASSERT_TRUE(QDir(second.path()).mkpath(QStringLiteral("out")));
  QFile file(second.filePath(QStringLiteral("out/起诉状.docx")));
  // Opening for writing creates the file; it can stay empty because just its existence is looked
  // at.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  WrittenRecordsDocument document;
  document.setWorkspaceDir(first.path());
  // The null "detail" and the "url" are passed over in favour of "path", whose "out/../out" is
  // reduced to "out".
  document.setDetail(recordsDetail(R"({"detail": null, "path": "out/../out/起诉状.docx", "url": "ignored.docx"})"));
  EXPECT_EQ(document.path(), QDir(first.path()).filePath(QStringLiteral("out/起诉状.docx")));
  EXPECT_EQ(document.fileName(), QStringLiteral("起诉状.docx"));
  EXPECT_FALSE(document.exists());
  // The detail is not set again: the new folder alone must move the path.
  document.setWorkspaceDir(second.path());
  EXPECT_EQ(document.path(), file.fileName());
  EXPECT_TRUE(document.exists());
  // An absolute path stays where it is.
  document.setDetail(QVariant(QStringLiteral("  /srv/文书/答辩状.pdf ")));
  EXPECT_EQ(document.path(), QStringLiteral("/srv/文书/答辩状.pdf"));
  // A number names no file, so the path empties and exists() is false.
  document.setDetail(QVariant(7));
  EXPECT_TRUE(document.path().isEmpty());
  EXPECT_FALSE(document.exists());
}

}  // namespace
}  // namespace dorvane
