/*
 * Holds the rules for opening workspace files, picking their icons and moving between their tabs,
 * along with the properties reported for a folder preview. The results follow from the arguments
 * alone: files are judged by the ending of their names, and the disk is not read.
 */
#include "cards/files/file_open_rules.h"

#include <array>
#include <string_view>

#include <QFileInfo>

namespace dorvane {

namespace {

// Checked before the image suffixes. The spreadsheet list further down serves the icons alone, so
// a .csv file has a spreadsheet icon but opens as text.
constexpr std::array<std::u16string_view, 34> kSystemOpenSuffixes = {
    u".pdf", u".html", u".htm", u".svg", u".doc", u".docx", u".xls", u".xlsx", u".ppt", u".pptx", u".zip", u".rar",
    u".7z",  u".tar",  u".gz",  u".exe", u".dll", u".msi",  u".bin", u".iso",  u".mp4", u".mov",  u".avi", u".mkv",
    u".webm", u".flv", u".wmv", u".mp3", u".wav", u".aac",  u".flac", u".ogg", u".wma", u".m4a"};
constexpr std::array<std::u16string_view, 6> kImageSuffixes = {u".png", u".jpg", u".jpeg", u".gif", u".webp", u".bmp"};
constexpr std::array<std::u16string_view, 4> kSpreadsheetSuffixes = {u".xls", u".xlsx", u".xlsm", u".csv"};

// Expects a name already in lower case, as the suffixes are and the comparison is case-sensitive.
template <size_t N>
bool fileNameEndsWithOneOf(const QString& lowered, const std::array<std::u16string_view, N>& suffixes) {
  for (std::u16string_view suffix : suffixes) {
    if (lowered.endsWith(QStringView(suffix.data(), static_cast<qsizetype>(suffix.size())))) return true;
  }
  return false;
}

}  // namespace

FileOpenRoute fileOpenRoute(const QString& name) {
  const QString lowered = name.toLower();
  if (fileNameEndsWithOneOf(lowered, kSystemOpenSuffixes)) return FileOpenRoute::kSystem;
  if (fileNameEndsWithOneOf(lowered, kImageSuffixes)) return FileOpenRoute::kImage;
  return FileOpenRoute::kText;
}

FileTabClosing closeFileTab(int count, std::optional<int> active, int index, FilePreviewOrigin origin) {
  // Closing the last tab leaves none active; the second value then tells whether the preview came
  // from the output catalog.
  if (count == 1) return FileTabClosing{std::nullopt, origin == FilePreviewOrigin::outputCatalog};
  if (!active) return {};
  // The right neighbour slides into the freed index: with 4 tabs, closing active tab 1 keeps 1,
  // while closing active tab 3 moves to 2.
  if (index == *active) return FileTabClosing{index < count - 1 ? index : count - 2, std::nullopt};
  // Closing a tab to the left shifts the active one: active 2 becomes 1 when tab 0 closes.
  return FileTabClosing{index > *active ? *active : *active - 1, std::nullopt};
}

FileIconStyle workspaceFileIcon(const QString& name) {
  const QString lowered = name.toLower();
  if (lowered.endsWith(u".pdf")) return {kDocumentGlyph, QColor(0xE6, 0x5C, 0x5C)};
  if (fileNameEndsWithOneOf(lowered, kSpreadsheetSuffixes)) return {kSpreadsheetGlyph, QColor(0x1E, 0xA2, 0x6E)};
  return {kDocumentGlyph, QColor(0x3F, 0x59, 0xFF)};
}

nlohmann::ordered_json dirPreviewProperties(const QString& sessionKey, bool sessionIsDraft, const QString& path,
                                            const QString& operation, const QString& workspaceDir) {
  const QString session = sessionIsDraft ? QString() : sessionKey.trimmed();
  nlohmann::ordered_json properties = {{"vellomir_session_id", session.toStdString()},
                                       {"vellomir_operate_path", path.toStdString()},
                                       {"vellomir_operate_type", operation.toStdString()}};
  // A blank folder is left out; otherwise it is sent untrimmed.
  if (!workspaceDir.trimmed().isEmpty()) properties["vellomir_workspace_path"] = workspaceDir.toStdString();
  return properties;
}

QString WorkspaceFileRules::route(const QString& name) const {
  switch (fileOpenRoute(name)) {
    case FileOpenRoute::kSystem:
      return QStringLiteral("system");
    case FileOpenRoute::kImage:
      return QStringLiteral("image");
    case FileOpenRoute::kText:
      break;
  }
  return QStringLiteral("text");
}

QString WorkspaceFileRules::contextFolder(const QString& path, bool isDirectory) const {
  // Works on the text of the path: "a/b.txt" gives "a", and a bare file name gives ".".
  return isDirectory ? path : QFileInfo(path).path();
}

}  // namespace dorvane
