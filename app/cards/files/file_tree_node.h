#pragma once

// One entry of the working folder's tree: a file, or a folder with the entries it shows while it is open.
// Immutable; a change makes new nodes along the changed path and shares the rest.
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace dorvane {

struct FileTreeNode;
using FileTreeNodePtr = std::shared_ptr<const FileTreeNode>;
using FileTreeNodes = std::vector<FileTreeNodePtr>;

struct FileTreeNode {
  QString name;
  QString path;  // identifies the node
  bool isDirectory = false;
  bool isExpanded = false;  // never for files
  bool isLoading = false;  // a closed folder whose entries are being listed to open it
  FileTreeNodes children{};  // only while open

  // The same entry with other children and, when given, another open flag; no longer loading.
  FileTreeNodePtr withChildren(FileTreeNodes newChildren, std::optional<bool> expanded = std::nullopt) const {
    auto copy = std::make_shared<FileTreeNode>(*this);
    copy->children = std::move(newChildren);
    if (expanded) copy->isExpanded = *expanded;
    copy->isLoading = false;
    return copy;
  }
  // The same folder closed, while its entries are listed.
  FileTreeNodePtr asLoading() const {
    auto copy = std::make_shared<FileTreeNode>(*this);
    copy->children.clear();
    copy->isExpanded = false;
    copy->isLoading = true;
    return copy;
  }
};

}  // namespace dorvane
