/*
 * Sends an opened file either to the desktop or to a preview tab in the right sidebar, and works
 * out which tab and sidebar page remain after a close. The services pointer is the shared entry to
 * the sidebar state, the working folder and the tracker, and the methods that need it check it
 * first. The sidebar owns the tab list, so indexes from callers are checked against that list
 * before use. Desktop openings run as tasks kept in one slot, which the next opening overwrites.
 */
#include "cards/files/workspace_file_actions.h"

#include "backend/event_tracker.h"
#include "cards/card_services.h"
#include "cards/desktop_open.h"
#include "cards/files/file_open_rules.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"

namespace dorvane {

WorkspaceFileActions::WorkspaceFileActions(QObject* parent) : QObject(parent) {}

void WorkspaceFileActions::setServices(CardServices* services) {
  // Setting the same object again emits nothing, so bindings on services are not evaluated for no
  // change.
  if (services_ == services) return;
  services_ = services;
  emit servicesChanged();
}

void WorkspaceFileActions::openFile(const QString& path, const QString& name, bool fromOutputCatalog) {
  if (!services_) return;
  // Recorded before the route is chosen, so desktop files count as well as previews.
  trackDirPreview(path, true);
  if (fileOpenRoute(name) == FileOpenRoute::kSystem) {
    openWithSystem(path);
    return;
  }
  RightSidebarState& sidebar = services_->sidebar();
  // Set again even when the file already has a tab, so the latest opening decides which page the
  // last close returns to.
  sidebar.setPreviewOrigin(fromOutputCatalog ? FilePreviewOrigin::outputCatalog : FilePreviewOrigin::workspace);
  sidebar.openFile(path, name);
  const QList<OpenedFilePreview>& files = sidebar.openedFiles();
  // The tab is looked up by path because a reopened file keeps its old place: with notes.md at 0
  // and photo.JPG at 1, opening notes.md again activates 0.
  for (int i = 0; i < files.size(); ++i) {
    if (files[i].path == path) sidebar.setActivePreviewFileIndex(i);
  }
}

void WorkspaceFileActions::closeFile(int index) {
  if (!services_) return;
  RightSidebarState& sidebar = services_->sidebar();
  // A copy, not a reference: the sidebar's own list changes during the close, while the path is
  // read from this one.
  const QList<OpenedFilePreview> files = sidebar.openedFiles();
  if (index < 0 || index >= files.size()) return;
  std::optional<int> active = sidebar.activePreviewFileIndex();
  // A stale active index counts as no active tab, so the calculation below gets an index inside
  // the list or none.
  if (active && (*active < 0 || *active >= files.size())) active.reset();
  // Calculated from the tabs as they are before the close; the resulting active index applies to
  // the shortened list. With three tabs and 2 active, closing 0 gives 1.
  const FileTabClosing closing = closeFileTab(static_cast<int>(files.size()), active, index, sidebar.previewOrigin());
  sidebar.closeFile(files[index].path);
  sidebar.setActivePreviewFileIndex(closing.active);
  // The outer test asks whether to change page at all, the inner value which one: a present false
  // still switches, to the workspace page.
  if (closing.showResultTab) {
    sidebar.setTab(*closing.showResultTab ? RightSidebarTab::skillResult : RightSidebarTab::workspace);
  }
}

void WorkspaceFileActions::activateFile(int index) {
  if (!services_) return;
  if (index >= 0 && index < services_->sidebar().openedFiles().size()) services_->sidebar().setActivePreviewFileIndex(index);
}

void WorkspaceFileActions::openWithSystem(const QString& path) {
  lastOpening_ = openWithDesktop(services_, path, this);
}

void WorkspaceFileActions::openFolder(const QString& path) {
  // The trimmed path is also the one opened, not just the one tested for being blank.
  const QString folder = path.trimmed();
  if (folder.isEmpty()) return;
  lastOpening_ = openWithDesktop(services_, folder, nullptr);  // failures are ignored
}

void WorkspaceFileActions::trackDirPreview(const QString& path, bool leftClick) {
  if (!services_ || services_->tracker() == nullptr) return;
  const SessionWorkspaceDir& workspace = services_->workspace();
  const QString operation = QString::fromUtf16(leftClick ? kDirPreviewLeftClick : kDirPreviewRightClick);
  services_->tracker()->trackOnPage(
      QString::fromLatin1(kDirPreviewEvent), QString::fromUtf16(kSessionCreatePage),
      dirPreviewProperties(workspace.sessionKey(), workspace.isDraftKey(), path, operation, workspace.folder()));
}

}  // namespace dorvane
