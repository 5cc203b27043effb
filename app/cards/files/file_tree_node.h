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
  FileTreeNodes children;  // only while open

  // The same entry with other children and, when given, another open flag.
  FileTreeNodePtr withChildren(FileTreeNodes newChildren, std::optional<bool> expanded = std::nullopt) const {
    auto copy = std::make_shared<FileTreeNode>(*this);
    copy->children = std::move(newChildren);
    if (expanded) copy->isExpanded = *expanded;
    return copy;
  }
};

}  // namespace dorvane
