#pragma once

// Where an opened file goes (the desktop, the image view or the text view), which tab stays active when a file
// tab closes, the icon that marks a file's kind, and the directory-preview tracking event.
#include <optional>

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

#include "cards/right_sidebar_state.h"

namespace dorvane {

enum class FileOpenRoute { kSystem, kImage, kText };

// By the end of the lower-cased name: PDF and office documents, web pages, SVG, archives, programs, sound and video
// go to the desktop; PNG, JPEG, GIF, WebP and BMP to the image view; everything else to the text view.
FileOpenRoute fileOpenRoute(const QString& name);

struct FileTabClosing {
  // The active preview afterwards (none: no file, or none was active).
  std::optional<int> active;
  // Set when the last file closed: the result tab (true) or the workspace tab (false) shows again.
  std::optional<bool> showResultTab;
};

// Closing the tab at `index` of `count` tabs while `active` is the active one (read before anything changes);
// closing the last one returns to where the previews were opened from.
FileTabClosing closeFileTab(int count, std::optional<int> active, int index, FilePreviewOrigin origin);

// Glyphs of the application's icon font that mark files: a page with lines, and a grid for spreadsheets.
inline constexpr char16_t kDocumentGlyph = u'\ue6d7';
inline constexpr char16_t kSpreadsheetGlyph = u'\ue6bb';

struct FileIconStyle {
  char16_t glyph;
  QColor color;
};
// PDF red, spreadsheets green, anything else the accent blue.
FileIconStyle workspaceFileIcon(const QString& name);

// The operations the directory-preview event names.
inline constexpr char16_t kDirPreviewLeftClick[] = u"左键点击";
inline constexpr char16_t kDirPreviewRightClick[] = u"右键点击";
inline constexpr char kDirPreviewEvent[] = "vellomir_session_tool_dir_preview";
inline constexpr char16_t kSessionCreatePage[] = u"vellomir_session_create";

// The properties of the directory-preview event: the session (empty for a draft), the path, the operation and,
// when not blank, the working folder.
nlohmann::ordered_json dirPreviewProperties(const QString& sessionKey, bool sessionIsDraft, const QString& path,
                                            const QString& operation, const QString& workspaceDir);

// The same rules for QML.
class WorkspaceFileRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QString iconGlyph(const QString& name) const { return QString(QChar(workspaceFileIcon(name).glyph)); }
  Q_INVOKABLE QColor iconColor(const QString& name) const { return workspaceFileIcon(name).color; }
  // "system", "image" or "text".
  Q_INVOKABLE QString route(const QString& name) const;
  // The folder a right click on a row offers to open: the folder itself, or a file's parent folder.
  Q_INVOKABLE QString contextFolder(const QString& path, bool isDirectory) const;
};

}  // namespace dorvane
